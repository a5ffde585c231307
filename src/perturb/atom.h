#pragma once
// Period and nucleus search for the first reference of a view: the lowest period at
// which a small square winds around the origin, then Newton's method for the nucleus
// of that period and the size of its component; and the complex MPFR arithmetic that
// the perturbation maths shares.

#include <mpfr.h>

struct cancel;

// Lowest period p <= maxperiod at which the image of the square of half-side r about
// (cx, cy) under p iterations surrounds the origin; 0 when none does or a corner escapes.
// Works at the precision of cx.
// Gives up (returning 0, with stop->raised set) when `stop` says so.
unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod,
                   cancel *stop = nullptr);

// Refines (x, y) into the nucleus of the period-`period` component and writes the
// component's size (nucleus to period-doubling bond point) into z, doubling the working
// precision until it resolves the size at z's precision. x and y come back at the final
// working precision; z keeps its own. Returns 1 when every Newton stage converged, else 0
// (x, y and z are written either way). The precision of x must exceed 32 bits.
// With `bounds` the search stays cheap beside the render it serves (see muatom_bounds).
struct muatom_bounds;
int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z, muatom_bounds *bounds = nullptr);

// Limits of a nucleus search. The nucleus itself is found as without them; the size is
// what costs: its Newton stage iterates five complex products a period per step.
struct muatom_bounds {
  cancel *stop;  // asked every few iterations; on giving up stop->raised is set
  // The most period x bits a step of the size's Newton stage may cost; beyond it the size
  // is estimated from the nucleus's orbit and the precision is not raised (0: no limit).
  long long max_work;
  bool size_estimated;  // out: z holds the estimate
};

// The size estimate of the component of period `period` whose nucleus is near (x, y):
// 1 / |b l^2| with l the product of 2 z_k and b the sum of 1 / (the partial products)
// along the orbit, within a small factor of the distance to the bond point. Computed at
// 53 bits along the orbit at x's precision; NaN when stopped.
void muatom_size_estimate(int period, const mpfr_t x, const mpfr_t y, mpfr_t size,
                          cancel *stop = nullptr);

// |x| >= 1024 or |y| >= 1024, or either is NaN or infinite.
bool did_escaped(const mpfr_t x, const mpfr_t y);

// The segment from a to b meets the real axis at a positive real part (a touch of the
// axis at one end counts as a sign change; passing through the origin does not count).
bool crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                                const mpfr_t by);

// An odd number of the edges a-b, b-c, c-d, d-a cross the positive real axis.
bool surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                      const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy);

// A complex number as a pair of MPFR numbers. Every operation rounds to nearest at the
// destination's precision; products and quotients write to a destination distinct from
// their operands.
struct mpfr_complex {
  mpfr_t x, y;
};

void complex_init(mpfr_complex &a, mpfr_prec_t p);
void complex_clear(mpfr_complex &a);
void complex_set_prec(mpfr_complex &a, mpfr_prec_t p);    // value lost
void complex_prec_round(mpfr_complex &a, mpfr_prec_t p);  // value kept
void complex_set(mpfr_complex &r, const mpfr_complex &a);
void complex_set_si(mpfr_complex &r, long re);
void complex_set_d(mpfr_complex &r, double re, double im);
void complex_get_d(double out[2], const mpfr_complex &a);
void complex_add(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b);
void complex_sub(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b);
void complex_add_si(mpfr_complex &r, const mpfr_complex &a, long b);
void complex_mul_2(mpfr_complex &r, const mpfr_complex &a);
void complex_mul(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b);
void complex_sqr(mpfr_complex &r, const mpfr_complex &a);
// r = a / b as a conj(b) / |b|^2, with m as scratch.
void complex_div(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b, mpfr_t m);
void complex_norm(mpfr_t r, const mpfr_complex &a);  // |a|^2
void complex_swap(mpfr_complex &a, mpfr_complex &b);
