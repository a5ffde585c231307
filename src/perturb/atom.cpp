/*
 * Finds the period of a Mandelbrot set component and measures the component in MPFR arithmetic.
 * boxperiod follows the corners of a box until their image surrounds the origin; muatom takes a
 * period and a starting point, refines the nucleus and then a bond point by Newton's method, and
 * returns their distance as the size. The complex helpers round to the precision of their
 * destination. The long loops poll an optional cancel record, and their callers must check it
 * before using a partly iterated value.
 */
#include "perturb/atom.h"

#include <initializer_list>

#include "perturb/cancel.h"

// Both parts start as NaN and need a matching complex_clear.
void complex_init(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_init2(a.x, p);
  mpfr_init2(a.y, p);
}
void complex_clear(mpfr_complex &a) {
  mpfr_clear(a.x);
  mpfr_clear(a.y);
}
// Discards the value and leaves NaN; complex_prec_round is the one that keeps it.
void complex_set_prec(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_set_prec(a.x, p);
  mpfr_set_prec(a.y, p);
}
void complex_prec_round(mpfr_complex &a, mpfr_prec_t p) {
  mpfr_prec_round(a.x, p, MPFR_RNDN);
  mpfr_prec_round(a.y, p, MPFR_RNDN);
}
void complex_set(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_set(r.x, a.x, MPFR_RNDN);
  mpfr_set(r.y, a.y, MPFR_RNDN);
}
void complex_set_si(mpfr_complex &r, long re) {
  mpfr_set_si(r.x, re, MPFR_RNDN);
  mpfr_set_ui(r.y, 0, MPFR_RNDN);
}
void complex_set_d(mpfr_complex &r, double re, double im) {
  mpfr_set_d(r.x, re, MPFR_RNDN);
  mpfr_set_d(r.y, im, MPFR_RNDN);
}
void complex_get_d(double out[2], const mpfr_complex &a) {
  out[0] = mpfr_get_d(a.x, MPFR_RNDN);
  out[1] = mpfr_get_d(a.y, MPFR_RNDN);
}
void complex_add(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_add(r.x, a.x, b.x, MPFR_RNDN);
  mpfr_add(r.y, a.y, b.y, MPFR_RNDN);
}
void complex_sub(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_sub(r.x, a.x, b.x, MPFR_RNDN);
  mpfr_sub(r.y, a.y, b.y, MPFR_RNDN);
}
void complex_add_si(mpfr_complex &r, const mpfr_complex &a, long b) {
  mpfr_add_si(r.x, a.x, b, MPFR_RNDN);
  mpfr_set(r.y, a.y, MPFR_RNDN);
}
void complex_mul_2(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_mul_2ui(r.x, a.x, 1, MPFR_RNDN);
  mpfr_mul_2ui(r.y, a.y, 1, MPFR_RNDN);
}
// r must be neither a nor b: its real part is written before the imaginary part reads the
// operands.
void complex_mul(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b) {
  mpfr_fmms(r.x, a.x, b.x, a.y, b.y, MPFR_RNDN);
  mpfr_fmma(r.y, a.x, b.y, a.y, b.x, MPFR_RNDN);
}
// r must not be a, for the same reason as in complex_mul.
void complex_sqr(mpfr_complex &r, const mpfr_complex &a) {
  mpfr_fmms(r.x, a.x, a.x, a.y, a.y, MPFR_RNDN);
  mpfr_mul(r.y, a.x, a.y, MPFR_RNDN);
  mpfr_mul_2ui(r.y, r.y, 1, MPFR_RNDN);
}
// Multiplies by the conjugate of b and divides by its squared modulus, kept in the scratch m. r
// must be neither operand. A zero b gives 0/0, so both parts become NaN.
void complex_div(mpfr_complex &r, const mpfr_complex &a, const mpfr_complex &b, mpfr_t m) {
  mpfr_fmma(m, b.x, b.x, b.y, b.y, MPFR_RNDN);
  mpfr_fmma(r.x, a.x, b.x, a.y, b.y, MPFR_RNDN);
  mpfr_fmms(r.y, a.y, b.x, a.x, b.y, MPFR_RNDN);
  mpfr_div(r.x, r.x, m, MPFR_RNDN);
  mpfr_div(r.y, r.y, m, MPFR_RNDN);
}
// The squared modulus; callers take the root themselves.
void complex_norm(mpfr_t r, const mpfr_complex &a) { mpfr_fmma(r, a.x, a.x, a.y, a.y, MPFR_RNDN); }
void complex_swap(mpfr_complex &a, mpfr_complex &b) {
  mpfr_swap(a.x, b.x);
  mpfr_swap(a.y, b.y);
}

namespace {

// -1, 0, +1; 0 for NaN (mpfr_sgn would raise the erange flag).
int sgn(const mpfr_t v) { return mpfr_nan_p(v) ? 0 : mpfr_sgn(v); }

// u' and u agree when their difference, at P bits, vanishes against 1.
bool agree(const mpfr_t u1, const mpfr_t u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  mpfr_set_prec(a, P);
  mpfr_set_prec(b, P);
  mpfr_set(a, u1, MPFR_RNDN);
  mpfr_set(b, u, MPFR_RNDN);
  mpfr_sub(a, a, b, MPFR_RNDN);
  // Adding 1 rounds off what is too small to show beside it: at 32 bits a difference of 2^-40
  // vanishes and leaves zero, while 2^-20 survives. A NaN difference is not zero, so it counts as
  // disagreement.
  mpfr_add_ui(a, a, 1, MPFR_RNDN);
  mpfr_sub_ui(a, a, 1, MPFR_RNDN);
  return mpfr_zero_p(a);
}

bool cm_agree(const mpfr_complex &u1, const mpfr_complex &u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  bool re = agree(u1.x, u.x, P, a, b);
  bool im = agree(u1.y, u.y, P, a, b);
  return re && im;
}

// z <- z^2 + c for one corner of the box; t is scratch.
void box_step(mpfr_t zx, mpfr_t zy, const mpfr_t cx, const mpfr_t cy, mpfr_t t) {
  // The new real part waits in t because the imaginary part still needs the old one.
  mpfr_fmms(t, zx, zx, zy, zy, MPFR_RNDN);
  mpfr_mul(zy, zx, zy, MPFR_RNDN);
  mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
  mpfr_add(zy, zy, cy, MPFR_RNDN);
  mpfr_add(zx, t, cx, MPFR_RNDN);
}

// Beyond this the working precision no longer doubles: a size that stays unresolved
// this far is degenerate, not small.
constexpr mpfr_prec_t muatom_max_bits = mpfr_prec_t(1) << 24;

// Iterations between two questions to a cancel record.
constexpr int atom_cancel_every = 16;

// A size this many bits below the working precision's resolution is beyond the bond
// stage: its Newton steps are rounding noise and run out of steps without converging.
constexpr long muatom_unresolved_bits = 24;

// A null record never stops a loop; otherwise it is asked only when i is a multiple of 16.
bool atom_stopped(cancel *stop, long i) {
  return stop && i % atom_cancel_every == 0 && cancel_raised(stop);
}

}  // namespace

// Tests each part against 1024 instead of the modulus, which saves the squaring; NaN and infinity
// count as escaped.
bool did_escaped(const mpfr_t x, const mpfr_t y) {
  if (!mpfr_number_p(x) || !mpfr_number_p(y)) return true;
  return mpfr_cmpabs_ui(x, 1024) >= 0 || mpfr_cmpabs_ui(y, 1024) >= 0;
}

// True when the segment from a to b meets the real axis to the right of the origin.
bool crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                                const mpfr_t by) {
  if (sgn(ay) == sgn(by)) return false;
  mpfr_prec_t p = mpfr_get_prec(ax);
  mpfr_t dx, dy, t;
  mpfr_inits2(p, dx, dy, t, (mpfr_ptr)nullptr);
  mpfr_sub(dx, bx, ax, MPFR_RNDN);
  mpfr_sub(dy, by, ay, MPFR_RNDN);
  int s = sgn(dy);
  // The crossing lies at t / dy, which is positive when both have the same sign. From (1, -1) to
  // (1, 1) dy is 2 and t is 2, a crossing; from (-1, -1) to (-1, 1) t is -2, none.
  mpfr_fmms(t, dy, ax, dx, ay, MPFR_RNDN);
  bool crosses = sgn(t) == s;
  mpfr_clears(dx, dy, t, (mpfr_ptr)nullptr);
  return crosses;
}

// Counts the edges that cross the positive real axis; an odd count puts the origin inside. The
// corners must come in order around the shape, as the last edge closes it from d to a.
bool surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                      const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy) {
  int n = int(crosses_positive_real_axis(ax, ay, bx, by)) +
          int(crosses_positive_real_axis(bx, by, cx, cy)) +
          int(crosses_positive_real_axis(cx, cy, dx, dy)) +
          int(crosses_positive_real_axis(dx, dy, ax, ay));
  return n & 1;
}

// Returns the first iteration at which the image of the box surrounds the origin. A small box
// around -1 maps to one around -1 and then to one around 0, so it gives 2. Zero means that a
// corner escaped first, maxperiod was passed or the search was cancelled.
unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod,
                   cancel *stop) {
  mpfr_prec_t p = mpfr_get_prec(cx);
  // corners a, b, c, d counter-clockwise from the lower left
  mpfr_t c[4][2], z[4][2], t;
  mpfr_init2(t, p);
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 2; ++l) {
      mpfr_init2(c[k][l], p);
      mpfr_init2(z[k][l], p);
      mpfr_set_ui(z[k][l], 0, MPFR_RNDN);
    }
  mpfr_sub(c[0][0], cx, r, MPFR_RNDN);
  mpfr_sub(c[0][1], cy, r, MPFR_RNDN);
  mpfr_add(c[1][0], cx, r, MPFR_RNDN);
  mpfr_sub(c[1][1], cy, r, MPFR_RNDN);
  mpfr_add(c[2][0], cx, r, MPFR_RNDN);
  mpfr_add(c[2][1], cy, r, MPFR_RNDN);
  mpfr_sub(c[3][0], cx, r, MPFR_RNDN);
  mpfr_add(c[3][1], cy, r, MPFR_RNDN);
  unsigned result = 0;
  // The test against zero ends the loop if the counter wraps when maxperiod is the largest
  // unsigned value.
  for (unsigned period = 1; period <= maxperiod && period != 0; ++period) {
    if (atom_stopped(stop, long(period))) break;
    bool escaped = false;
    for (int k = 0; k < 4 && !escaped; ++k) {
      box_step(z[k][0], z[k][1], c[k][0], c[k][1], t);
      escaped = did_escaped(z[k][0], z[k][1]);
    }
    if (escaped) break;
    if (surrounds_origin(z[0][0], z[0][1], z[1][0], z[1][1], z[2][0], z[2][1], z[3][0],
                         z[3][1])) {
      result = period;
      break;
    }
  }
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 2; ++l) {
      mpfr_clear(c[k][l]);
      mpfr_clear(z[k][l]);
    }
  mpfr_clear(t);
  return result;
}

// Estimates the size as 1 / |b l^2|, where l is the product of 2 z_i and b sums the reciprocals of
// the partial products, starting from 1. Period 2 at -1 has z_1 = -1, so l = -2, b = 1/2 and the
// size is 1/2. The point must already be a nucleus.
void muatom_size_estimate(int period, const mpfr_t x, const mpfr_t y, mpfr_t size,
                          cancel *stop) {
  mpfr_complex c, z, t, l, b, q, u;
  complex_init(c, mpfr_get_prec(x));
  complex_init(z, mpfr_get_prec(x));
  complex_init(t, mpfr_get_prec(x));
  // The orbit needs the full precision of x, but these only shape the leading digits of an
  // estimate, so 53 bits are enough.
  for (mpfr_complex *v : {&l, &b, &q, &u}) complex_init(*v, 53);
  mpfr_t m;
  mpfr_init2(m, 53);
  mpfr_set(c.x, x, MPFR_RNDN);
  mpfr_set(c.y, y, MPFR_RNDN);
  complex_set_si(z, 0);
  complex_set_si(l, 1);
  complex_set_si(b, 1);
  bool stopped = false;
  for (int i = 1; i < period && !stopped; ++i) {
    complex_sqr(t, z);
    complex_add(z, t, c);
    complex_set(q, z);  // z_i, rounded to 53 bits
    complex_mul(u, q, l);
    complex_mul_2(l, u);
    complex_set_si(q, 1);
    complex_div(u, q, l, m);
    complex_add(b, b, u);
    stopped = atom_stopped(stop, i);
  }
  complex_sqr(q, l);
  complex_mul(u, q, b);
  complex_norm(m, u);
  mpfr_sqrt(m, m, MPFR_RNDN);
  mpfr_ui_div(size, 1, m, MPFR_RNDN);
  // A cancelled sum is incomplete, so NaN replaces the number it would give.
  if (stopped) mpfr_set_nan(size);
  for (mpfr_complex *v : {&c, &z, &t, &l, &b, &q, &u}) complex_clear(*v);
  mpfr_clear(m);
}

// Takes a starting point in x and y and refines it, raising their precision as needed, while z
// keeps its own. Returns 1 on success. On failure the three are still written, with z NaN if no
// refinement had finished, so the return value must be checked first.
int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z, muatom_bounds *bounds) {
  cancel *stop = bounds ? bounds->stop : nullptr;
  if (bounds) bounds->size_estimated = false;
  mpfr_prec_t bits = mpfr_get_prec(x);
  mpfr_complex N, N2, W, W2, B, B2, Z, D, L, O, V, K, F, G, T1, T2, T3, det;
  mpfr_complex *work[] = {&Z, &D, &L, &O, &V, &K, &F, &G, &T1, &T2, &T3, &det, &N2, &W2, &B2};
  complex_init(N, bits);
  complex_init(W, bits);
  complex_init(B, bits);
  for (mpfr_complex *c : work) complex_init(*c, bits);
  mpfr_t m, a, b, s, d;
  mpfr_inits2(bits, m, a, b, d, (mpfr_ptr)nullptr);
  mpfr_init2(s, mpfr_get_prec(z));  // NaN until a refinement finishes
  mpfr_set(N.x, x, MPFR_RNDN);
  mpfr_set(N.y, y, MPFR_RNDN);
  bool ok = true;
  for (;;) {
    // The agreement tests ignore the last 32 bits, where rounding noise could keep the steps from
    // settling. x must therefore come with more than 32 bits.
    mpfr_prec_t P = bits - 32;
    // nucleus: Newton on z_period(c) = 0
    bool converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      complex_set_si(Z, 0);
      complex_set_si(D, 0);
      for (int i = 0; i < period && !atom_stopped(stop, i + 1); ++i) {
        // D is the derivative of Z by the parameter; it needs the old Z, so it is updated first.
        complex_mul(T1, Z, D);
        complex_mul_2(T1, T1);
        complex_add_si(D, T1, 1);
        complex_sqr(T1, Z);
        complex_add(Z, T1, N);
      }
      // A cancelled orbit leaves Z and D unfinished, and a Newton step from them would be
      // meaningless.
      if (cancel_is_raised(stop)) break;
      complex_div(T1, Z, D, m);
      complex_sub(N2, N, T1);
      converged = cm_agree(N2, N, P, a, b);
      complex_swap(N, N2);
    }
    if (!converged) {
      ok = false;
      break;
    }
    if (bounds) {
      muatom_size_estimate(period, N.x, N.y, d, stop);
      if (cancel_is_raised(stop)) {
        ok = false;
        break;
      }
      // Beyond what the bond stage can resolve it would fail, as it does without bounds,
      // only after all its steps.
      if (mpfr_regular_p(d) && mpfr_get_exp(d) + bits < -muatom_unresolved_bits) {
        // At 64 bits a size with exponent -90 gives -26 and ends here; exponent -80 gives -16 and
        // goes on.
        ok = false;
        break;
      }
      // The cost is taken as period times bits, multiplied in long long. Above the limit the bond
      // stage is skipped and the call still succeeds; a max_work of zero sets no limit.
      if (bounds->max_work > 0 && (long long)period * bits > bounds->max_work &&
          mpfr_number_p(d)) {
        // A size from an earlier refinement is better than the estimate.
        if (!mpfr_number_p(s)) {
          mpfr_set(s, d, MPFR_RNDN);
          bounds->size_estimated = true;
        }
        break;
      }
    }
    // bond point: Newton on the pair (W, B) with z_period(W; B) = W and multiplier -1
    complex_set(W, N);
    // The cycle at the nucleus passes through 0 and therefore through the parameter itself, so N
    // is a fitting start for W as well as B.
    complex_set(B, N);
    converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      complex_set(Z, W);
      complex_set_si(L, 1);
      complex_set_si(O, 0);
      complex_set_si(V, 0);
      complex_set_si(K, 0);
      for (int i = 0; i < period && !atom_stopped(stop, i + 1); ++i) {
        // L and V are the derivatives of Z by W and by B, and O and K those of L. Each update
        // reads old values of the ones below it, so the order K, V, O, L, Z must stay.
        complex_mul(T1, Z, K);  // K <- 2 (Z K + L V)
        complex_mul(T2, L, V);
        complex_add(K, T1, T2);
        complex_mul_2(K, K);
        complex_mul(T1, Z, V);  // V <- 2 Z V + 1
        complex_mul_2(T1, T1);
        complex_add_si(V, T1, 1);
        complex_sqr(T1, L);  // O <- 2 (L^2 + Z O)
        complex_mul(T2, Z, O);
        complex_add(O, T1, T2);
        complex_mul_2(O, O);
        complex_mul(T1, Z, L);  // L <- 2 Z L
        complex_mul_2(L, T1);
        complex_sqr(T1, Z);  // Z <- Z^2 + B
        complex_add(Z, T1, B);
      }
      if (cancel_is_raised(stop)) break;
      // F and G are the two residues to drive to zero: the cycle must close, and its multiplier
      // must be -1.
      complex_sub(F, Z, W);
      complex_add_si(G, L, 1);
      // This is the determinant of the 2 by 2 Jacobian with rows (L - 1, V) and (O, K); both
      // corrections below divide by it.
      complex_add_si(T1, L, -1);  // det <- (L - 1) K - O V
      complex_mul(T2, T1, K);
      complex_mul(T3, O, V);
      complex_sub(det, T2, T3);
      complex_sqr(T1, L);  // B' <- B - (L^2 - 1 - O F) / det
      complex_add_si(T1, T1, -1);
      complex_mul(T2, O, F);
      complex_sub(T3, T1, T2);
      complex_div(T1, T3, det, m);
      complex_sub(B2, B, T1);
      bool b_agrees = cm_agree(B2, B, P, a, b);
      complex_mul(T1, K, F);  // W' <- W - (K F - V G) / det
      complex_mul(T2, V, G);
      complex_sub(T3, T1, T2);
      complex_div(T1, T3, det, m);
      complex_sub(W2, W, T1);
      bool w_agrees = cm_agree(W2, W, P, a, b);
      complex_swap(B, B2);
      complex_swap(W, W2);
      converged = b_agrees && w_agrees && !cancel_is_raised(stop);
    }
    if (!converged) {
      ok = false;
      break;
    }
    // The size is the distance from nucleus to bond point. For period 1 these are 0 and -0.75,
    // which gives 0.75. d serves as scratch here and no longer holds the estimate.
    mpfr_sub(m, N.x, B.x, MPFR_RNDN);
    mpfr_sub(d, N.y, B.y, MPFR_RNDN);
    mpfr_fmma(m, m, m, d, d, MPFR_RNDN);
    mpfr_sqrt(m, m, MPFR_RNDN);
    mpfr_set(s, m, MPFR_RNDN);
    if (!mpfr_number_p(s) || bits >= muatom_max_bits) {
      // a size that is not a number cannot be resolved by more bits
      ok = false;
      break;
    }
    bits *= 2;
    // N, W and B keep their values as they widen, so the next round starts from the refined
    // nucleus. The work variables lose theirs, and a and b are resized inside agree.
    complex_prec_round(N, bits);
    complex_prec_round(W, bits);
    complex_prec_round(B, bits);
    for (mpfr_complex *c : work) complex_set_prec(*c, bits);
    mpfr_set_prec(m, bits);
    mpfr_set_prec(d, bits);
    // Goes round again until the doubled precision covers the size and its digits. With a 53-bit z
    // and a size of exponent -100, 128 bits give 28, not above 84, so another round follows; 256
    // bits give 156 and end the loop.
    if (!(mpfr_zero_p(s) || mpfr_get_exp(s) + bits <= mpfr_get_prec(z) + 31)) break;
  }
  // Setting the precision wipes x and y, so the refined values are copied in afterwards.
  mpfr_set_prec(x, mpfr_get_prec(N.x));
  mpfr_set_prec(y, mpfr_get_prec(N.y));
  mpfr_set(x, N.x, MPFR_RNDN);
  mpfr_set(y, N.y, MPFR_RNDN);
  mpfr_set(z, s, MPFR_RNDN);
  complex_clear(N);
  complex_clear(W);
  complex_clear(B);
  for (mpfr_complex *c : work) complex_clear(*c);
  mpfr_clears(m, a, b, d, s, (mpfr_ptr)nullptr);
  return ok ? 1 : 0;
}
