/*
 * Joins numbered nodes into connected sets with a union-find forest, orders blobs for sorting, and
 * remembers blobs in a linked list. A node must go through uf_singleton before uf_find or uf_union
 * reaches it, since both follow parent links until a node is its own parent. The list owns its
 * nodes, and blob_set_delete frees them along with the set.
 */
#include "perturb/blob_set.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/logging.h"

// Index errors are programming errors: stop in every build.
#define uf_assert(cond)                                                                \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "blob_set.c:%d: %s: Assertion `%s' failed.\n", __LINE__,    \
                   __func__, #cond);                                                   \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

int cmp_blob_count_desc(const blob &a, const blob &b) { return b.count - a.count; }

int cmp_blob_error_desc(const blob &a, const blob &b) {
  // Only the sign is returned, because a float difference cut to int would turn 0.75 against 0.5
  // into a tie.
  float d = b.error - a.error;
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

int cmp_label(const label &a, const label &b) { return a.label - b.label; }

void uf_singleton(ufs *u, int x) {
  u->nodes[x].parent = x;
  u->nodes[x].rank = 0;
}

// Depth stays below log2 of the node count thanks to union by rank.
int uf_find(ufs *u, int x) {
  uf_assert(0 <= x);
  int root = u->nodes[x].parent;
  if (root != x) {
    // Every node on the path ends up directly under the root: with 3 under 2 under 1, finding 3
    // leaves it under 1. A parent of -1 stops at the assertion in this call.
    root = uf_find(u, root);
    u->nodes[x].parent = root;
  }
  return root;
}

void uf_union(ufs *u, int x, int y) {
  uf_assert(0 <= x);
  uf_assert(0 <= y);
  int xroot = uf_find(u, x);
  int yroot = uf_find(u, y);
  uf_assert(0 <= xroot);
  uf_assert(0 <= yroot);
  // Without this return, joining two nodes of one tree would raise the root's rank with no merge.
  if (xroot == yroot) return;
  if (u->nodes[xroot].rank < u->nodes[yroot].rank) {
    u->nodes[xroot].parent = yroot;
  } else {
    u->nodes[yroot].parent = xroot;
    u->nodes[xroot].rank += 1;
  }
}

blob_set *blob_set_new() {
  blob_set *s = new (std::nothrow) blob_set;
  if (s) s->set = nullptr;
  return s;
}

void blob_set_delete(blob_set *s) {
  if (!s) return;
  for (blob_set_node *n = s->set; n;) {
    // Read first, as n is gone after the delete.
    blob_set_node *next = n->next;
    delete n;
    n = next;
  }
  delete s;
}

void blob_set_insert(blob_set *s, const blob *b) {
  blob_set_node *n = new (std::nothrow) blob_set_node{};
  if (!n) {
    // the blob may be tried again later; nothing worse
    log_message(LOG_ERROR, "blob_set_insert: out of memory\n");
    return;
  }
  n->b.count = b->count;
  n->b.i = b->i;
  n->b.j = b->j;
  n->next = s->set;
  s->set = n;
}

bool blob_set_contains(const blob_set *s, const blob *b) {
  for (const blob_set_node *n = s->set; n; n = n->next)
    if (n->b.count == b->count && n->b.i == b->i && n->b.j == b->j) return true;
  return false;
}
