#pragma once
// Perturbation: up to FPXX_STEP_ITERS iterations of every live point's difference from
// the reference orbit, which is computed with MPFR in chunks of 256 iterations and read
// by the shader from an integer texture, bit for bit.

#include <mpfr.h>

#include "gl_types.h"

constexpr int fpxx_step_iters = 256;  // FPXX_STEP_ITERS of the shaders

// 256 consecutive iterations of the reference orbit in the orbit texture's layout:
// row 0 entry k is Z, row 1 entry k is dZ (with DE only), each as the low and high words
// of the doubles nearest the real and the imaginary part.
struct fpxx_step_orbit {
  fpxx_step_orbit *next;
  GLuint buffer[2][fpxx_step_iters][4];
};

struct fpxx_step {
  GLuint program;
  GLint er2;
  GLint cne0, zdz0, err0;
  GLint zdz0s;
  GLuint zdz0t;              // orbit texture, unit 3
  fpxx_step_orbit *orbit;    // first chunk of the current reference, or none
  fpxx_step_orbit *current;  // next chunk to upload; none when the next must be computed
  fpxx_step_orbit *last;     // last chunk of the list, where the next one is appended
  mpfr_t cx, cy;             // the reference
  mpfr_t zx, zy;             // Z at the first iteration of the next chunk to compute
  mpfr_t dzx, dzy;           // dZ there
  mpfr_t t1, t2, t3, t4;
  GLuint vao;
};

extern const char *const fpxx_step_varyings[3];

void fpxx_step_begin(fpxx_step *s);
void fpxx_step_end(fpxx_step *s);
// On the first slice of a pass resets the orbit to continue from (zx, zy), (dzx, dzy)
// for the reference (refx, refy), sets the uniforms and binds the source; always
// rewinds the orbit to its first chunk.
struct fpxx_step_desc {
  GLuint points;  // the source records
  double escaperadius2;
  const mpfr_t *zx, *zy, *dzx, *dzy;
  const mpfr_t *refx, *refy;
  bool initial_slice;
};

void fpxx_step_start(fpxx_step *s, const fpxx_step_desc *d);
// Uploads the next orbit chunk (computing it first when needed) and advances every live
// point by at most 256 iterations; *active_count becomes the number of records written.
void fpxx_step_do(fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Low and high 32-bit words of the double nearest i, the order packDouble2x32 expects.
void fpxx_u2(GLuint o[2], const mpfr_t i);

// Computes the next chunk from the orbit state and appends it to the list; none when
// memory ran out. Needs no OpenGL.
fpxx_step_orbit *fpxx_step_orbit_compute(fpxx_step *s);
void fpxx_step_orbit_free(fpxx_step *s);

// Bytes of one perturbed point record: 72 with DE, 56 without.
// Declares the cne/zdz/err record of the perturbed passes on the bound vao.
void fpxx_point_attributes(GLint cne0, GLint zdz0, GLint err0);
