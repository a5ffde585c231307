#pragma once
// Blobs of glitched pixels, the union-find forest that labels them, and the set of
// blobs already tried for a reference in the current view.

#include <cstdint>

enum blob_strategy {
  blob_boolean = 0,   // 4-neighbouring glitched pixels join; largest count first
  blob_positive = 1,  // 4-neighbours join when their glitch values are equal; highest first
};

// One connected set of glitched pixels (x counted from the left, y from the top).
struct blob {
  int label;
  int count;
  int64_t i;  // sum of x
  int64_t j;  // sum of y
  int min_i, max_i;
  int min_j, max_j;
  float error;  // glitch value of one of its pixels (of all of them under blob_positive)
};

// Sort comparisons: b.count - a.count, and the sign of b.error - a.error (0 for NaN).
int cmp_blob_count_desc(const blob &a, const blob &b);
int cmp_blob_error_desc(const blob &a, const blob &b);

// Union-find forest of a region, one node and one label record per pixel, indexed by
// (y - j0) * width + (x - i0). Only the nodes of pixels taking part are set.
struct uf {
  int parent;
  int rank;
};

struct label {
  int label;
  int i, j;
  float error;
};

int cmp_label(const label &a, const label &b);

struct ufs {
  int width, height;
  uf *nodes;
  label *labels;
};

void uf_singleton(ufs *u, int x);
int uf_find(ufs *u, int x);
void uf_union(ufs *u, int x, int y);

// Blobs already tried; an entry keeps only count, i and j, which identify it.
struct blob_set_node {
  blob_set_node *next;
  blob b;
};

struct blob_set {
  blob_set_node *set;
};

blob_set *blob_set_new();
void blob_set_delete(blob_set *s);
void blob_set_insert(blob_set *s, const blob *b);
bool blob_set_contains(const blob_set *s, const blob *b);
