/*
 * Keeps points in a singly linked list whose nodes own their two MPFR numbers: insertion pushes at
 * the head, lookup compares by value from there, and deletion clears both numbers before freeing a
 * node.
 */
#include "perturb/ref_set.h"

#include <new>

#include "platform/logging.h"

ref_set *ref_set_new() {
  ref_set *s = new (std::nothrow) ref_set;
  if (s) s->set = nullptr;
  log_message(LOG_DEBUG, "ref_set_new s: %p\n", (void *)s);
  return s;
}

void ref_set_delete(ref_set *s) {
  log_message(LOG_DEBUG, "ref_set_delete s: %p\n", (void *)s);
  if (!s) return;
  for (ref_set_node *n = s->set; n;) {
    ref_set_node *next = n->next;
    mpfr_clear(n->x);
    mpfr_clear(n->y);
    delete n;
    n = next;
  }
  delete s;
}

void ref_set_insert(ref_set *s, const mpfr_t x, const mpfr_t y) {
  log_message(LOG_DEBUG, "ref_set_insert x: %Re\n", x);
  log_message(LOG_DEBUG, "ref_set_insert y: %Re\n", y);
  ref_set_node *n = new ref_set_node;
  // Taking the source's precision leaves mpfr_set nothing to round, so a later lookup of the same
  // values matches exactly.
  mpfr_init2(n->x, mpfr_get_prec(x));
  mpfr_init2(n->y, mpfr_get_prec(y));
  mpfr_set(n->x, x, MPFR_RNDN);
  mpfr_set(n->y, y, MPFR_RNDN);
  n->next = s->set;
  s->set = n;
}

bool ref_set_contains(const ref_set *s, const mpfr_t x, const mpfr_t y) {
  for (const ref_set_node *n = s->set; n; n = n->next)
    if (mpfr_equal_p(n->x, x) && mpfr_equal_p(n->y, y)) return true;
  return false;
}
