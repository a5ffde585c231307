#include <GL/glew.h>

#include "perturb/fpxx_escaped.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "perturb/fpxx_step.h"
#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

namespace {

// A software renderer holds every point drawn, with its shading inputs, until it has
// rasterised it (in a cycle at 1280x720 where all escape, some 200 MB over the contexts),
// and rasterises on few threads; a draw that stores into the ida texture instead waits
// once for the renderer's threads. Draws of fewer points than this are drawn: late
// cycles of deep views run thousands of small shares, whose points mostly go on.
constexpr GLuint stored_least_points = 4096;

void program_begin(fpxx_escaped_program *p, GLuint program) {
  p->program = program;
  p->center = glGetUniformLocation(program, "center"); D;
  p->radius = glGetUniformLocation(program, "radius"); D;
  p->aspect = glGetUniformLocation(program, "aspect"); D;
  p->loger2 = glGetUniformLocation(program, "loger2"); D;
  p->pxs = glGetUniformLocation(program, "pxs"); D;
  p->cne0 = glGetAttribLocation(program, "cne0"); D;
  p->zdz0 = glGetAttribLocation(program, "zdz0"); D;
  p->err0 = glGetAttribLocation(program, "err0"); D;
  p->cyc0 = glGetAttribLocation(program, "cyc0"); D;
  glGenVertexArrays(1, &p->vao); D;
}

void program_end(fpxx_escaped_program *p) {
  if (!p->program) return;
  glDeleteProgram(p->program); D;
  glDeleteVertexArrays(1, &p->vao); D;
  *p = fpxx_escaped_program{};
}

// The uniform values and the source records of one program.
void program_start(const fpxx_escaped_program *p, GLuint vbo, const double center[2],
                   double radius, double aspect, double loger2, double pxs) {
  glUseProgram(p->program); D;
  glUniform2d(p->center, center[0], center[1]); D;
  glUniform1d(p->radius, radius); D;
  glUniform1d(p->aspect, aspect); D;
  glUniform1d(p->loger2, loger2); D;
  glUniform1d(p->pxs, pxs); D;
  glBindVertexArray(p->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fpxx_point_attributes(p->cne0, p->zdz0, p->err0, p->cyc0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

}  // namespace

void fpxx_escaped_begin(fpxx_escaped *s) {
  *s = fpxx_escaped{};
  const std::string geom = std::string(fpxx_escaped_ida) + fpxx_escaped_geom;
  program_begin(&s->drawn, compile_program("fpxx_escaped", fpxx_points_vert, geom.c_str(),
                                           fpxx_escaped_frag));
  if (shader_vertex_stores()) {
    const std::string vert =
        std::string(escaped_store) + fpxx_escaped_ida + fpxx_escaped_store_vert;
    program_begin(&s->stored, compile_program("fpxx_escaped_store", vert.c_str(), nullptr,
                                              nullptr, nullptr, shader_vertex_stores_extensions));
    s->half_size = glGetUniformLocation(s->stored.program, "half_size"); D;
    s->ida = glGetUniformLocation(s->stored.program, "ida"); D;
  }
}

void fpxx_escaped_end(fpxx_escaped *s) {
  program_end(&s->drawn);
  program_end(&s->stored);
  // Deleting no names is no error.
  glDeleteBuffers(1, &s->counters); D;
  glDeleteQueries(GLsizei(s->queries.size()), s->queries.data()); D;
  *s = fpxx_escaped{};
}

void fpxx_escaped_start(fpxx_escaped *s, const fpxx_escaped_desc *d) {
  const GLuint tex = d->ida_tex, fbo = d->fbo, vbo = d->points;
  const int width = d->width, height = d->height;
  mpfr_srcptr centerx0 = *d->centerx, centery0 = *d->centery, radius0 = *d->radius;
  mpfr_srcptr refx = *d->refx, refy = *d->refy;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  // The view centre relative to the reference, scaled as the records' offsets are: small
  // enough for a double and not too small for one.
  const int scale = fpxx_view_scale(radius0);
  mpfr_t dx, dy;
  mpfr_inits2(mpfr_get_prec(refx), dx, dy, (mpfr_ptr)nullptr);
  mpfr_sub(dx, centerx0, refx, MPFR_RNDN);
  mpfr_sub(dy, centery0, refy, MPFR_RNDN);
  log_message(LOG_DEBUG, "escaped dx: %Re\n", dx);
  log_message(LOG_DEBUG, "escaped dy: %Re\n", dy);
  mpfr_mul_2si(dx, dx, scale, MPFR_RNDN);
  mpfr_mul_2si(dy, dy, scale, MPFR_RNDN);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_mul_2si(r, radius0, scale, MPFR_RNDN);
  const double radius = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  const double center[2] = {mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN)};
  mpfr_clears(dx, dy, (mpfr_ptr)nullptr);
  const double aspect = double(height) / double(width), loger2 = std::log(d->escaperadius2);
  // The step passes carry the derivative scaled by the radius.
  const double pxs = double(height) / 2.0;
  program_start(&s->drawn, vbo, center, radius, aspect, loger2, pxs);
  if (s->stored.program) {
    program_start(&s->stored, vbo, center, radius, aspect, loger2, pxs);
    // Image units are each context's own.
    glBindImageTexture(0, tex, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F); D;
    glUniform1i(s->ida, 0); D;
    glUniform2f(s->half_size, float(width) * 0.5f, float(height) * 0.5f); D;
  }
  glUseProgram(0); D;
  log_message(LOG_DEBUG, "VBO escaped: %d -> ?\n", vbo);
}

namespace {

// Makes room for counts 0 to j, keeping those not yet read; new counts read zero.
void counters_reserve(fpxx_escaped *s, size_t j) {
  if (j < s->slots) return;
  const size_t slots = std::max<size_t>(2 * s->slots, std::max<size_t>(j + 1, 64));
  const std::vector<GLuint> zero(slots, 0);
  GLuint grown = 0;
  glGenBuffers(1, &grown); D;
  glBindBuffer(GL_COPY_WRITE_BUFFER, grown); D;
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(slots * sizeof(GLuint)), zero.data(),
               GL_DYNAMIC_READ); D;
  if (s->slots) {
    glBindBuffer(GL_COPY_READ_BUFFER, s->counters); D;
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                        GLsizeiptr(s->slots * sizeof(GLuint))); D;
    glBindBuffer(GL_COPY_READ_BUFFER, 0); D;
    glDeleteBuffers(1, &s->counters); D;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0); D;
  s->counters = grown;
  s->slots = slots;
}

}  // namespace

void fpxx_escaped_range(fpxx_escaped *s, GLuint first, GLuint count, size_t j) {
  const bool store = s->stored.program && count >= stored_least_points;
  if (s->was_stored.size() <= j) s->was_stored.resize(j + 1);
  s->was_stored[j] = store;
  const fpxx_escaped_program *p = store ? &s->stored : &s->drawn;
  glUseProgram(p->program); D;
  glBindVertexArray(p->vao); D;
  if (store) {
    counters_reserve(s, j);
    glBindBufferRange(GL_ATOMIC_COUNTER_BUFFER, 0, s->counters, GLintptr(j * sizeof(GLuint)),
                      sizeof(GLuint)); D;
    glEnable(GL_RASTERIZER_DISCARD); D;
    glDrawArrays(GL_POINTS, GLint(first), GLsizei(count)); D;
    glDisable(GL_RASTERIZER_DISCARD); D;
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0); D;
  } else {
    glBeginQuery(GL_PRIMITIVES_GENERATED, shader_query_at(&s->queries, j)); D;
    glDrawArrays(GL_POINTS, GLint(first), GLsizei(count)); D;
    glEndQuery(GL_PRIMITIVES_GENERATED); D;
  }
  glBindVertexArray(0); D;
  glUseProgram(0); D;
}

void fpxx_escaped_counts(fpxx_escaped *s, size_t n, GLuint *escaped) {
  bool any_stored = false;
  for (size_t j = 0; j < n; ++j) {
    if (s->was_stored[j]) {
      any_stored = true;
    } else {
      glGetQueryObjectuiv(s->queries[j], GL_QUERY_RESULT, &escaped[j]); D;
    }
  }
  if (!any_stored) return;
  // The stores reach the texture's readers, and the counts the buffer's, only after a
  // barrier. Counts of drawn draws read zero there.
  glMemoryBarrier(GL_ALL_BARRIER_BITS); D;
  const size_t slots = std::min(n, s->slots);
  std::vector<GLuint> counts(slots, 0);
  const GLsizeiptr bytes = GLsizeiptr(slots * sizeof(GLuint));
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, s->counters); D;
  glGetBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, bytes, counts.data()); D;
  const std::vector<GLuint> zero(slots, 0);
  glBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, bytes, zero.data()); D;
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0); D;
  for (size_t j = 0; j < slots; ++j)
    if (s->was_stored[j]) escaped[j] = counts[j];
}
