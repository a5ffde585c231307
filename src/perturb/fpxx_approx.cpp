/*
 * Computes the series coefficients that let pixels start n iterations into the orbit, and
 * evaluates the series on the processor when double precision will not do. Once the numbers exist,
 * the first slice of a pass runs the coefficient loop at the reference's precision, and later
 * slices reuse its results. Preparation then reports whether the rounded coefficients suit the
 * init pass; if not, the mapped starting records are rewritten in place from the high-precision
 * ones. Scratch numbers are part of the shared state, so one state must not serve two threads at
 * once. Trouble is kept as flags in that state.
 */
#include <GL/glew.h>

#include "perturb/fpxx_approx.h"

#include <cmath>

#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

namespace {

// acc <- acc + a b, with t as scratch
void fc_add_mul(fpxx_complex &acc, const fpxx_complex &a, const fpxx_complex &b,
                fpxx_complex &t) {
  complex_mul(t, a, b);
  complex_add(acc, acc, t);
}

// Visits U, V and W even without DE. delta4 is not in the list, so it keeps its 53 bits and is
// initialised and cleared separately. A complex number added to the struct must be added here too,
// or it is never initialised.
template <typename F> void for_each_number(fpxx_approx *s, F f) {
  fpxx_complex *all[] = {&s->p,  &s->z,  &s->a,  &s->b,  &s->c,  &s->u,  &s->v,
                         &s->w,  &s->z2, &s->a2, &s->b2, &s->c2, &s->u2, &s->v2,
                         &s->w2, &s->t1, &s->t2, &s->t3, &s->t4, &s->t5, &s->t6};
  for (fpxx_complex *c : all) f(*c);
}

void store_values(fpxx_approx *s) {
  complex_get_d(s->values[0], s->a);
  complex_get_d(s->values[1], s->b);
  complex_get_d(s->values[2], s->c);
  if (DE) {
    complex_get_d(s->values[3], s->u);
    complex_get_d(s->values[4], s->v);
    complex_get_d(s->values[5], s->w);
  }
}

}  // namespace

// Ten or so leading values differ by mode, but both layouts end in five doubles of cycle history:
// they start at index 9 of 14 with DE and at index 7 of 12 without.
int fpxx_approx_record_doubles() { return DE ? 14 : 12; }

void fpxx_approx_numbers_begin(fpxx_approx *s) {
  for_each_number(s, [](fpxx_complex &c) { complex_init(c, 53); });
  mpfr_init2(s->delta4, 53);
  s->n = 0;
  for (auto &v : s->values) v[0] = v[1] = 0.0;
  s->too_deep = false;
  s->unmapped = false;
}

void fpxx_approx_numbers_end(fpxx_approx *s) {
  for_each_number(s, complex_clear);
  mpfr_clear(s->delta4);
}

// Both arguments are squared magnitudes: a ratio of 1e-40 means the cubic term is 1e-20 of the
// linear one, and 5 corresponds to a magnitude of about 2.236.
bool fpxx_approx_accept(double ratio, double z2) {
  // written so that NaN rejects
  return ratio < 1e-40 && !(z2 > 5.0);
}

void fpxx_approx_coefficients(fpxx_approx *s, const mpfr_t radius, const mpfr_t refx,
                              const mpfr_t refy, bool series_approx) {
  s->too_deep = false;
  // Taken in MPFR because a double would underflow: a radius of 1e-100 gives 1e-400.
  mpfr_sqr(s->delta4, radius, MPFR_RNDN);
  mpfr_sqr(s->delta4, s->delta4, MPFR_RNDN);
  mpfr_prec_t prec = mpfr_get_prec(refx);
  // Precision comes before any value, since changing it discards the content. The temporaries need
  // it too, because MPFR rounds each result to its destination's precision.
  for_each_number(s, [prec](fpxx_complex &c) { complex_set_prec(c, prec); });
  mpfr_set(s->p.x, refx, MPFR_RNDN);
  mpfr_set(s->p.y, refy, MPFR_RNDN);
  complex_set(s->z, s->p);
  // At iteration 1 the pixel at p + dc differs from Z = p by exactly dc, and the derivatives are
  // equal, so only A is nonzero. One step on, A = 2p + 1, B = 1, C = 0 and U = 2.
  complex_set_si(s->a, 1);
  complex_set_si(s->b, 0);
  complex_set_si(s->c, 0);
  complex_set_si(s->u, 0);
  complex_set_si(s->v, 0);
  complex_set_si(s->w, 0);
  int k = 1;  // z is the reference orbit at iteration 1
  for (;;) {
    // Stored before either exit can be taken, so the doubles match the accepted coefficients
    // however the loop ends.
    store_values(s);
    if (!series_approx || k >= fpxx_approx_max_skip) break;
    // Z' = Z^2 + p
    complex_sqr(s->t1, s->z);
    // Candidates go to separate numbers because the later recurrences still read the old Z, A, B,
    // C, U and V, and because a rejected step must leave the accepted set intact.
    complex_add(s->z2, s->t1, s->p);
    // A' = 2 Z A + 1
    complex_mul(s->t1, s->z, s->a);
    complex_mul_2(s->t1, s->t1);
    mpfr_add_ui(s->a2.x, s->t1.x, 1, MPFR_RNDN);
    mpfr_set(s->a2.y, s->t1.y, MPFR_RNDN);
    // B' = 2 Z B + A^2
    complex_mul(s->t1, s->z, s->b);
    complex_mul_2(s->t1, s->t1);
    complex_sqr(s->t2, s->a);
    complex_add(s->b2, s->t1, s->t2);
    // C' = 2 (Z C + A B)
    complex_mul(s->t1, s->z, s->c);
    fc_add_mul(s->t1, s->a, s->b, s->t2);
    complex_mul_2(s->c2, s->t1);
    if (DE) {
      // U' = 2 (Z U + A^2)
      complex_mul(s->t1, s->z, s->u);
      complex_sqr(s->t2, s->a);
      complex_add(s->t1, s->t1, s->t2);
      complex_mul_2(s->u2, s->t1);
      // V' = 2 (Z V + A U + A B)
      complex_mul(s->t1, s->z, s->v);
      fc_add_mul(s->t1, s->a, s->u, s->t2);
      fc_add_mul(s->t1, s->a, s->b, s->t2);
      complex_mul_2(s->v2, s->t1);
      // W' = 2 (Z W + A C + A V + B U)
      complex_mul(s->t1, s->z, s->w);
      fc_add_mul(s->t1, s->a, s->c, s->t2);
      fc_add_mul(s->t1, s->a, s->v, s->t2);
      fc_add_mul(s->t1, s->b, s->u, s->t2);
      complex_mul_2(s->w2, s->t1);
    }
    // ratio = |C'|^2 / |A'|^2 r^4: the cubic term against the linear one at the radius
    complex_norm(s->t3.x, s->c2);
    complex_norm(s->t3.y, s->a2);
    // A zero A' ends the loop. For p = -1/2 the first step gives A' = 0 and C' = 0, the quotient
    // is NaN, and n stays 1.
    mpfr_div(s->t3.x, s->t3.x, s->t3.y, MPFR_RNDN);
    mpfr_mul(s->t3.x, s->t3.x, s->delta4, MPFR_RNDN);
    double ratio = mpfr_get_d(s->t3.x, MPFR_RNDN);
    complex_norm(s->t4.x, s->z2);
    double z2 = mpfr_get_d(s->t4.x, MPFR_RNDN);
    if (!fpxx_approx_accept(ratio, z2)) break;
    complex_swap(s->z, s->z2);
    complex_swap(s->a, s->a2);
    complex_swap(s->b, s->b2);
    complex_swap(s->c, s->c2);
    if (DE) {
      complex_swap(s->u, s->u2);
      complex_swap(s->v, s->v2);
      complex_swap(s->w, s->w2);
    }
    ++k;
  }
  // Without the series n is 0, although Z and the coefficients are those set up for iteration 1.
  s->n = series_approx ? k : 0;
  log_message(LOG_INFO, "approx skip: %d\n", s->n);
}

bool fpxx_approx_fits_doubles(const fpxx_approx *s) {
  int count = DE ? 6 : 3;
  for (int k = 0; k < count; ++k)
    for (int l = 0; l < 2; ++l)
      if (!(std::fabs(s->values[k][l]) <= 1e144)) return false;  // NaN fails too
  return true;
}

void fpxx_approx_reference(const fpxx_approx *s, mpfr_t zx, mpfr_t zy, mpfr_t dzx,
                           mpfr_t dzy) {
  // Setting the precision discards the old value, so it precedes the copy. A serves as dZ because
  // the orbit's derivative also starts at 1 and follows A' = 2 Z A + 1.
  mpfr_set_prec(dzx, mpfr_get_prec(s->a.x));
  mpfr_set_prec(dzy, mpfr_get_prec(s->a.y));
  mpfr_set(dzx, s->a.x, MPFR_RNDN);
  mpfr_set(dzy, s->a.y, MPFR_RNDN);
  mpfr_set_prec(zx, mpfr_get_prec(s->z.x));
  mpfr_set_prec(zy, mpfr_get_prec(s->z.y));
  mpfr_set(zx, s->z.x, MPFR_RNDN);
  mpfr_set(zy, s->z.y, MPFR_RNDN);
}

bool fpxx_approx_prepare(fpxx_approx *s, const fpxx_approx_desc *d,
                         const fpxx_approx_start *start) {
  mpfr_srcptr radius = *d->radius, refx = *d->refx, refy = *d->refy;
  const bool series_approx = d->series_approx, initial_slice = d->initial_slice;
  mpfr_ptr zx = start->zx, zy = start->zy, dzx = start->dzx, dzy = start->dzy;
  if (initial_slice) fpxx_approx_coefficients(s, radius, refx, refy, series_approx);
  // Tested again on every slice, but the values change only on an initial slice, so a pass keeps
  // to one path.
  bool gpu = fpxx_approx_fits_doubles(s);
  fpxx_approx_reference(s, zx, zy, dzx, dzy);
  return gpu;
}

bool fpxx_approx_check_depth(fpxx_approx *s, const double *in, GLuint active_count, int pass) {
  if (pass != 0 || active_count == 0 || in[0] != 0.0 || in[1] != 0.0) return false;
  log_message(LOG_WARN, "approx delta(z)_0 == 0, rendering will probably fail\n");
  s->too_deep = true;
  return true;
}

void fpxx_approx_cpu_records(fpxx_approx *s, const double *in, double *out,
                             GLuint active_count) {
  const int stride = fpxx_approx_record_doubles();
  for (GLuint k = 0; k < active_count; ++k) {
    // Widened first, as GLuint times int would wrap at 2^32.
    const double *r = in + size_t(k) * stride;
    double *o = out + size_t(k) * stride;
    complex_set_d(s->t1, r[0], r[1]);  // dc, exact at the reference precision
    complex_sqr(s->t2, s->t1);
    complex_mul(s->t3, s->t1, s->t2);
    // The product can fit a double when its factor does not suit the init pass: A near 1e150 with
    // dc near 1e-160 gives 1e-10.
    complex_mul(s->t4, s->a, s->t1);  // z = A dc + B dc^2 + C dc^3
    fc_add_mul(s->t4, s->b, s->t2, s->t5);
    fc_add_mul(s->t4, s->c, s->t3, s->t5);
    o[0] = r[0];
    o[1] = r[1];
    o[2] = double(s->n);
    o[3] = 0.0;
    complex_get_d(o + 4, s->t4);
    if (DE) {
      complex_mul(s->t6, s->u, s->t1);  // dz = U dc + V dc^2 + W dc^3
      fc_add_mul(s->t6, s->v, s->t2, s->t5);
      fc_add_mul(s->t6, s->w, s->t3, s->t5);
      complex_get_d(o + 6, s->t6);
      o[8] = 0.0;
    } else {
      o[6] = 0.0;
    }
    // A fresh record has no cycle history.
    for (int k = DE ? 9 : 7; k < stride; ++k) o[k] = 0.0;
  }
  if (active_count > 0) {
    if (DE)
      log_message(LOG_DEBUG, "approx out: c %e %e z %e %e dz %e %e\n", out[0], out[1], out[4], out[5],
                    out[6], out[7]);
    else
      log_message(LOG_DEBUG, "approx out: c %e %e z %e %e\n", out[0], out[1], out[4], out[5]);
  }
}

// --- the processor path's buffer mapping ---

void fpxx_approx_records(fpxx_approx *s, GLuint active_count, const fpxx_approx_desc *d) {
  const GLuint records = d->records;
  log_message(LOG_DEBUG, "approx CPU (overflow risk)\n");
  log_message(LOG_DEBUG, "VBO approx: %d in place\n", records);
  GLsizeiptr bytes = GLsizeiptr(fpxx_approx_record_doubles()) * 8 * GLsizeiptr(active_count);
  bool ok = true;
  // Mapping an empty range is an OpenGL error, so a slice without points skips it and counts as
  // success.
  if (bytes > 0) {
    glBindBuffer(GL_ARRAY_BUFFER, records); D;
    double *r = (double *)glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes,
                                           GL_MAP_READ_BIT | GL_MAP_WRITE_BIT); D;
    if (r) {
      fpxx_approx_check_depth(s, r, active_count, d->pass);
      fpxx_approx_cpu_records(s, r, r, active_count);
      // GL_FALSE means the buffer's contents were lost while mapped, so it is handled like a
      // failed mapping.
      ok = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE; D;
    } else {
      ok = false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  }
  if (!ok) log_message(LOG_ERROR, "CPU-based series approximation initialisation failed\n");
  if (!ok) s->unmapped = true;
}
