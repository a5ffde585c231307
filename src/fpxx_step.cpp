/*
 * Iterates points against a multiprecision reference orbit, which is computed on the CPU in chunks
 * of fpxx_step_iters and uploaded as a texture for the vertex shader. The chunks form a linked
 * list: a step call uses the one at current and moves on, and a new one is computed when the list
 * runs out. The initial slice discards the list and sets the starting values, while later slices
 * rewind and replay it. The multiprecision state therefore stands at the end of the list, not at
 * the chunk in use.
 */
#include <GL/glew.h>

#include "fpxx_step.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "fpxx_approx.h"
#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

const char *const fpxx_step_varyings[3] = {"cne", "zdz", "err"};

void fpxx_point_attributes(GLint cne0, GLint zdz0, GLint err0) {
  GLsizei stride = fpxx_approx_record_doubles() * 8;
  glEnableVertexAttribArray(cne0); D;
  glEnableVertexAttribArray(zdz0); D;
  glEnableVertexAttribArray(err0); D;
  // The L variant keeps the values as doubles, where the plain pointer call would convert them to
  // float. cne fills bytes 0 to 31, zdz starts at 32, and err at 64 with DE or 48 without.
  glVertexAttribLPointer(cne0, 4, GL_DOUBLE, stride, (const void *)0); D;
  glVertexAttribLPointer(zdz0, DE ? 4 : 2, GL_DOUBLE, stride, (const void *)32); D;
  glVertexAttribLPointer(err0, 1, GL_DOUBLE, stride, (const void *)(uintptr_t)(DE ? 64 : 48)); D;
}

// Splits a double's bit pattern into two 32-bit words, low word first, because the orbit texture
// holds unsigned integers: 1.0 becomes 0 and 0x3FF00000. One RGBA texel thus carries both parts of
// a complex number.
void fpxx_u2(GLuint o[2], const mpfr_t i) {
  double d = mpfr_get_d(i, MPFR_RNDN);
  uint64_t u;
  std::memcpy(&u, &d, sizeof(u));
  o[0] = GLuint(u & 0xFFFFFFFFu);
  o[1] = GLuint(u >> 32);
}

void fpxx_step_begin(fpxx_step *s) {
  s->program = compile_program_tf("fpxx_step", fpxx_step_vert, nullptr, nullptr, 3,
                                  fpxx_step_varyings);
  s->er2 = glGetUniformLocation(s->program, "er2"); D;
  s->zdz0s = glGetUniformLocation(s->program, "zdz0s"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  s->err0 = glGetAttribLocation(s->program, "err0"); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_orbit); D;
  glGenTextures(1, &s->zdz0t); D;
  glBindTexture(GL_TEXTURE_2D, s->zdz0t); D;
  // Integer textures cannot be filtered; without nearest filtering this one would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, fpxx_step_iters, DE ? 2 : 1, 0, GL_RGBA_INTEGER,
               GL_UNSIGNED_INT, nullptr); D;
  mpfr_inits2(53, s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
              (mpfr_ptr)nullptr);
  s->orbit = nullptr;
  s->current = nullptr;
  s->last = nullptr;
  glGenVertexArrays(1, &s->vao); D;
}

void fpxx_step_end(fpxx_step *s) {
  glDeleteProgram(s->program); D;
  glDeleteTextures(1, &s->zdz0t); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->zdz0t = 0;
  s->vao = 0;
  mpfr_clears(s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
              (mpfr_ptr)nullptr);
  fpxx_step_orbit_free(s);
}

// Clears all three list pointers along with the chunks, so that current and last cannot point into
// freed memory.
void fpxx_step_orbit_free(fpxx_step *s) {
  fpxx_step_orbit *o = s->orbit;
  while (o) {
    fpxx_step_orbit *next = o->next;
    delete o;
    o = next;
  }
  s->orbit = nullptr;
  s->current = nullptr;
  s->last = nullptr;
}

fpxx_step_orbit *fpxx_step_orbit_compute(fpxx_step *s) {
  fpxx_step_orbit *o = new (std::nothrow) fpxx_step_orbit;
  // Nothing has been linked or advanced yet, so a failed allocation leaves the orbit state
  // consistent.
  if (!o) return nullptr;
  o->next = nullptr;
  for (int k = 0; k < fpxx_step_iters; ++k) {
    // Z is stored before it is advanced, so column k holds the value that iteration k starts from,
    // and the state left after the loop opens the next chunk.
    fpxx_u2(&o->buffer[0][k][0], s->zx);
    fpxx_u2(&o->buffer[0][k][2], s->zy);
    if (DE) {
      fpxx_u2(&o->buffer[1][k][0], s->dzx);
      fpxx_u2(&o->buffer[1][k][2], s->dzy);
      // dZ <- 2 Z dZ + 1, with Z before its update
      mpfr_mul(s->t1, s->zx, s->dzx, MPFR_RNDN);
      mpfr_mul(s->t2, s->zy, s->dzy, MPFR_RNDN);
      mpfr_mul(s->t3, s->zx, s->dzy, MPFR_RNDN);
      mpfr_mul(s->t4, s->zy, s->dzx, MPFR_RNDN);
      // All four products are taken beforehand because this line overwrites dzx, which the
      // imaginary part still needs. For real Z = -1 and dZ = 1 the result is -1, doubled to -2,
      // plus 1 makes -1.
      mpfr_sub(s->dzx, s->t1, s->t2, MPFR_RNDN);
      mpfr_mul_2ui(s->dzx, s->dzx, 1, MPFR_RNDN);
      mpfr_add_ui(s->dzx, s->dzx, 1, MPFR_RNDN);
      mpfr_add(s->dzy, s->t3, s->t4, MPFR_RNDN);
      mpfr_mul_2ui(s->dzy, s->dzy, 1, MPFR_RNDN);
    } else {
      std::memset(o->buffer[1][k], 0, sizeof(o->buffer[1][k]));
    }
    // Z <- Z^2 + ref
    mpfr_sqr(s->t1, s->zx, MPFR_RNDN);
    mpfr_sqr(s->t2, s->zy, MPFR_RNDN);
    mpfr_mul(s->t3, s->zx, s->zy, MPFR_RNDN);
    mpfr_sub(s->zx, s->t1, s->t2, MPFR_RNDN);
    mpfr_add(s->zx, s->zx, s->cx, MPFR_RNDN);
    mpfr_mul_2ui(s->zy, s->t3, 1, MPFR_RNDN);
    mpfr_add(s->zy, s->zy, s->cy, MPFR_RNDN);
  }
  // Appending at the remembered end keeps long orbits (many thousand chunks) linear.
  if (!s->orbit)
    s->orbit = o;
  else
    s->last->next = o;
  s->last = o;
  return o;
}

void fpxx_step_start(fpxx_step *s, const fpxx_step_desc *d) {
  const GLuint vbo = d->points;
  const double escaperadius2 = d->escaperadius2;
  mpfr_srcptr zx = *d->zx, zy = *d->zy, dzx = *d->dzx, dzy = *d->dzy;
  mpfr_srcptr refx = *d->refx, refy = *d->refy;
  const bool initial_slice = d->initial_slice;
  if (initial_slice) {
    fpxx_step_orbit_free(s);
    mpfr_prec_t prec = mpfr_get_prec(refx);
    // Changing the precision sets a variable to NaN, so the starting values must be assigned after
    // this loop; t1 to t4 are scratch and need none.
    for (mpfr_ptr v : {s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4})
      mpfr_set_prec(v, prec);
    mpfr_set(s->cx, refx, MPFR_RNDN);
    mpfr_set(s->cy, refy, MPFR_RNDN);
    mpfr_set(s->zx, zx, MPFR_RNDN);
    mpfr_set(s->zy, zy, MPFR_RNDN);
    mpfr_set(s->dzx, dzx, MPFR_RNDN);
    mpfr_set(s->dzy, dzy, MPFR_RNDN);
    log_message(LOG_DEBUG, "VBO step: %d -> ?\n", vbo);
    glUseProgram(s->program); D;
    glUniform1d(s->er2, escaperadius2); D;
    glUniform1i(s->zdz0s, texture_unit_orbit); D;
    glUseProgram(0); D;
    glBindVertexArray(s->vao); D;
    glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
    fpxx_point_attributes(s->cne0, s->zdz0, s->err0);
    glBindBuffer(GL_ARRAY_BUFFER, 0); D;
    glBindVertexArray(0); D;
  }
  // Rewinds to the first chunk, or to null when the list is empty. If one slice took three steps,
  // the next reuses those three chunks and computes only the fourth.
  s->current = s->orbit;
}

void fpxx_step_do(fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query) {
  if (!s->current) {
    s->current = fpxx_step_orbit_compute(s);
    if (!s->current) {
      // Without the orbit the points cannot go on: the slice ends with them uncoloured.
      log_message(LOG_ERROR, "out of memory for the reference orbit\n");
      *active_count = 0;
      return;
    }
  }
  glActiveTexture(GL_TEXTURE0 + texture_unit_orbit); D;
  // No texture is bound here: the upload relies on the binding made in fpxx_step_begin still
  // holding on this unit.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fpxx_step_iters, DE ? 2 : 1, GL_RGBA_INTEGER,
                  GL_UNSIGNED_INT, s->current->buffer); D;
  // Becomes null after the last chunk, which makes the next call compute and append one.
  s->current = s->current->next;
  GLuint before = *active_count;
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  *active_count = shader_capture_points(query, vbo, *active_count);
  log_message(LOG_DEBUG, "step active_count: %d -> %d\n", before, *active_count);
  glDisable(GL_RASTERIZER_DISCARD); D;
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  log_message(LOG_DEBUG, "VBO step: ? -> %d\n", vbo);
}
