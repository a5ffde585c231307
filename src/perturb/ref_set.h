#pragma once
// The references of the current view, newest first.

#include <mpfr.h>

struct ref_set_node {
  ref_set_node *next;
  mpfr_t x, y;  // each at its own precision
};

struct ref_set {
  ref_set_node *set;  // head: the newest reference
};

ref_set *ref_set_new();
void ref_set_delete(ref_set *s);
// Copies x and y, each at its own precision, into a new head entry.
void ref_set_insert(ref_set *s, const mpfr_t x, const mpfr_t y);
// Some entry has exactly these values (precisions do not matter).
bool ref_set_contains(const ref_set *s, const mpfr_t x, const mpfr_t y);
