#include "atom.h"

namespace {

// Complex value as a pair of MPFR numbers; every operation rounds to nearest at the
// destination's precision.
struct complex_mp {
  mpfr_t re, im;
};

void cm_init(complex_mp &a, mpfr_prec_t p) {
  mpfr_init2(a.re, p);
  mpfr_init2(a.im, p);
}
void cm_clear(complex_mp &a) {
  mpfr_clear(a.re);
  mpfr_clear(a.im);
}
// New precision, value lost (temporaries).
void cm_set_prec(complex_mp &a, mpfr_prec_t p) {
  mpfr_set_prec(a.re, p);
  mpfr_set_prec(a.im, p);
}
// New precision, value kept.
void cm_prec_round(complex_mp &a, mpfr_prec_t p) {
  mpfr_prec_round(a.re, p, MPFR_RNDN);
  mpfr_prec_round(a.im, p, MPFR_RNDN);
}
void cm_set(complex_mp &r, const complex_mp &a) {
  mpfr_set(r.re, a.re, MPFR_RNDN);
  mpfr_set(r.im, a.im, MPFR_RNDN);
}
void cm_set_si(complex_mp &r, long re) {
  mpfr_set_si(r.re, re, MPFR_RNDN);
  mpfr_set_ui(r.im, 0, MPFR_RNDN);
}
void cm_add(complex_mp &r, const complex_mp &a, const complex_mp &b) {
  mpfr_add(r.re, a.re, b.re, MPFR_RNDN);
  mpfr_add(r.im, a.im, b.im, MPFR_RNDN);
}
void cm_sub(complex_mp &r, const complex_mp &a, const complex_mp &b) {
  mpfr_sub(r.re, a.re, b.re, MPFR_RNDN);
  mpfr_sub(r.im, a.im, b.im, MPFR_RNDN);
}
void cm_add_si(complex_mp &r, const complex_mp &a, long b) {
  mpfr_add_si(r.re, a.re, b, MPFR_RNDN);
  mpfr_set(r.im, a.im, MPFR_RNDN);
}
void cm_mul_2(complex_mp &r, const complex_mp &a) {
  mpfr_mul_2ui(r.re, a.re, 1, MPFR_RNDN);
  mpfr_mul_2ui(r.im, a.im, 1, MPFR_RNDN);
}
// r = a b; r must not alias a or b.
void cm_mul(complex_mp &r, const complex_mp &a, const complex_mp &b) {
  mpfr_fmms(r.re, a.re, b.re, a.im, b.im, MPFR_RNDN);
  mpfr_fmma(r.im, a.re, b.im, a.im, b.re, MPFR_RNDN);
}
// r = a^2; r must not alias a.
void cm_sqr(complex_mp &r, const complex_mp &a) {
  mpfr_fmms(r.re, a.re, a.re, a.im, a.im, MPFR_RNDN);
  mpfr_mul(r.im, a.re, a.im, MPFR_RNDN);
  mpfr_mul_2ui(r.im, r.im, 1, MPFR_RNDN);
}
// r = a / b as a conj(b) / |b|^2; r must not alias a or b; m is scratch.
void cm_div(complex_mp &r, const complex_mp &a, const complex_mp &b, mpfr_t m) {
  mpfr_fmma(m, b.re, b.re, b.im, b.im, MPFR_RNDN);
  mpfr_fmma(r.re, a.re, b.re, a.im, b.im, MPFR_RNDN);
  mpfr_fmms(r.im, a.im, b.re, a.re, b.im, MPFR_RNDN);
  mpfr_div(r.re, r.re, m, MPFR_RNDN);
  mpfr_div(r.im, r.im, m, MPFR_RNDN);
}
void cm_swap(complex_mp &a, complex_mp &b) {
  mpfr_swap(a.re, b.re);
  mpfr_swap(a.im, b.im);
}

// -1, 0, +1; 0 for NaN (mpfr_sgn would raise the erange flag).
int sgn(const mpfr_t v) { return mpfr_nan_p(v) ? 0 : mpfr_sgn(v); }

// u' and u agree when their difference, at P bits, vanishes against 1.
bool agree(const mpfr_t u1, const mpfr_t u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  mpfr_set_prec(a, P);
  mpfr_set_prec(b, P);
  mpfr_set(a, u1, MPFR_RNDN);
  mpfr_set(b, u, MPFR_RNDN);
  mpfr_sub(a, a, b, MPFR_RNDN);
  mpfr_add_ui(a, a, 1, MPFR_RNDN);
  mpfr_sub_ui(a, a, 1, MPFR_RNDN);
  return mpfr_zero_p(a);
}

bool cm_agree(const complex_mp &u1, const complex_mp &u, mpfr_prec_t P, mpfr_t a, mpfr_t b) {
  bool re = agree(u1.re, u.re, P, a, b);
  bool im = agree(u1.im, u.im, P, a, b);
  return re && im;
}

// z <- z^2 + c for one corner of the box; t is scratch.
void box_step(mpfr_t zx, mpfr_t zy, const mpfr_t cx, const mpfr_t cy, mpfr_t t) {
  mpfr_fmms(t, zx, zx, zy, zy, MPFR_RNDN);
  mpfr_mul(zy, zx, zy, MPFR_RNDN);
  mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
  mpfr_add(zy, zy, cy, MPFR_RNDN);
  mpfr_add(zx, t, cx, MPFR_RNDN);
}

// Beyond this the working precision no longer doubles: a size that stays unresolved
// this far is degenerate, not small.
constexpr mpfr_prec_t muatom_max_bits = mpfr_prec_t(1) << 24;

}  // namespace

bool did_escaped(const mpfr_t x, const mpfr_t y) {
  if (!mpfr_number_p(x) || !mpfr_number_p(y)) return true;
  return mpfr_cmpabs_ui(x, 1024) >= 0 || mpfr_cmpabs_ui(y, 1024) >= 0;
}

bool crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                                const mpfr_t by) {
  if (sgn(ay) == sgn(by)) return false;
  mpfr_prec_t p = mpfr_get_prec(ax);
  mpfr_t dx, dy, t;
  mpfr_inits2(p, dx, dy, t, (mpfr_ptr)nullptr);
  mpfr_sub(dx, bx, ax, MPFR_RNDN);
  mpfr_sub(dy, by, ay, MPFR_RNDN);
  int s = sgn(dy);
  mpfr_fmms(t, dy, ax, dx, ay, MPFR_RNDN);
  bool crosses = sgn(t) == s;
  mpfr_clears(dx, dy, t, (mpfr_ptr)nullptr);
  return crosses;
}

bool surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                      const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy) {
  int n = int(crosses_positive_real_axis(ax, ay, bx, by)) +
          int(crosses_positive_real_axis(bx, by, cx, cy)) +
          int(crosses_positive_real_axis(cx, cy, dx, dy)) +
          int(crosses_positive_real_axis(dx, dy, ax, ay));
  return n & 1;
}

unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod) {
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
  for (unsigned period = 1; period <= maxperiod && period != 0; ++period) {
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

int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z) {
  mpfr_prec_t bits = mpfr_get_prec(x);
  complex_mp N, N2, W, W2, B, B2, Z, D, L, O, V, K, F, G, T1, T2, T3, det;
  complex_mp *work[] = {&Z, &D, &L, &O, &V, &K, &F, &G, &T1, &T2, &T3, &det, &N2, &W2, &B2};
  cm_init(N, bits);
  cm_init(W, bits);
  cm_init(B, bits);
  for (complex_mp *c : work) cm_init(*c, bits);
  mpfr_t m, a, b, s, d;
  mpfr_inits2(bits, m, a, b, d, (mpfr_ptr)nullptr);
  mpfr_init2(s, mpfr_get_prec(z));  // NaN until a refinement finishes
  mpfr_set(N.re, x, MPFR_RNDN);
  mpfr_set(N.im, y, MPFR_RNDN);
  bool ok = true;
  for (;;) {
    mpfr_prec_t P = bits - 32;
    // nucleus: Newton on z_period(c) = 0
    bool converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      cm_set_si(Z, 0);
      cm_set_si(D, 0);
      for (int i = 0; i < period; ++i) {
        cm_mul(T1, Z, D);
        cm_mul_2(T1, T1);
        cm_add_si(D, T1, 1);
        cm_sqr(T1, Z);
        cm_add(Z, T1, N);
      }
      cm_div(T1, Z, D, m);
      cm_sub(N2, N, T1);
      converged = cm_agree(N2, N, P, a, b);
      cm_swap(N, N2);
    }
    if (!converged) {
      ok = false;
      break;
    }
    // bond point: Newton on the pair (W, B) with z_period(W; B) = W and multiplier -1
    cm_set(W, N);
    cm_set(B, N);
    converged = false;
    for (int step = 0; step < 100 && !converged; ++step) {
      cm_set(Z, W);
      cm_set_si(L, 1);
      cm_set_si(O, 0);
      cm_set_si(V, 0);
      cm_set_si(K, 0);
      for (int i = 0; i < period; ++i) {
        cm_mul(T1, Z, K);  // K <- 2 (Z K + L V)
        cm_mul(T2, L, V);
        cm_add(K, T1, T2);
        cm_mul_2(K, K);
        cm_mul(T1, Z, V);  // V <- 2 Z V + 1
        cm_mul_2(T1, T1);
        cm_add_si(V, T1, 1);
        cm_sqr(T1, L);  // O <- 2 (L^2 + Z O)
        cm_mul(T2, Z, O);
        cm_add(O, T1, T2);
        cm_mul_2(O, O);
        cm_mul(T1, Z, L);  // L <- 2 Z L
        cm_mul_2(L, T1);
        cm_sqr(T1, Z);  // Z <- Z^2 + B
        cm_add(Z, T1, B);
      }
      cm_sub(F, Z, W);
      cm_add_si(G, L, 1);
      cm_add_si(T1, L, -1);  // det <- (L - 1) K - O V
      cm_mul(T2, T1, K);
      cm_mul(T3, O, V);
      cm_sub(det, T2, T3);
      cm_sqr(T1, L);  // B' <- B - (L^2 - 1 - O F) / det
      cm_add_si(T1, T1, -1);
      cm_mul(T2, O, F);
      cm_sub(T3, T1, T2);
      cm_div(T1, T3, det, m);
      cm_sub(B2, B, T1);
      bool b_agrees = cm_agree(B2, B, P, a, b);
      cm_mul(T1, K, F);  // W' <- W - (K F - V G) / det
      cm_mul(T2, V, G);
      cm_sub(T3, T1, T2);
      cm_div(T1, T3, det, m);
      cm_sub(W2, W, T1);
      bool w_agrees = cm_agree(W2, W, P, a, b);
      cm_swap(B, B2);
      cm_swap(W, W2);
      converged = b_agrees && w_agrees;
    }
    if (!converged) {
      ok = false;
      break;
    }
    mpfr_sub(m, N.re, B.re, MPFR_RNDN);
    mpfr_sub(d, N.im, B.im, MPFR_RNDN);
    mpfr_fmma(m, m, m, d, d, MPFR_RNDN);
    mpfr_sqrt(m, m, MPFR_RNDN);
    mpfr_set(s, m, MPFR_RNDN);
    if (!mpfr_number_p(s) || bits >= muatom_max_bits) {
      // a size that is not a number cannot be resolved by more bits
      ok = false;
      break;
    }
    bits *= 2;
    cm_prec_round(N, bits);
    cm_prec_round(W, bits);
    cm_prec_round(B, bits);
    for (complex_mp *c : work) cm_set_prec(*c, bits);
    mpfr_set_prec(m, bits);
    mpfr_set_prec(d, bits);
    if (!(mpfr_zero_p(s) || mpfr_get_exp(s) + bits <= mpfr_get_prec(z) + 31)) break;
  }
  mpfr_set_prec(x, mpfr_get_prec(N.re));
  mpfr_set_prec(y, mpfr_get_prec(N.im));
  mpfr_set(x, N.re, MPFR_RNDN);
  mpfr_set(y, N.im, MPFR_RNDN);
  mpfr_set(z, s, MPFR_RNDN);
  cm_clear(N);
  cm_clear(W);
  cm_clear(B);
  for (complex_mp *c : work) cm_clear(*c);
  mpfr_clears(m, a, b, d, s, (mpfr_ptr)nullptr);
  return ok ? 1 : 0;
}
