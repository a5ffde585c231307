#include <GL/glew.h>

#include "perturb/fpxx_escaped.h"

#include <cmath>

#include "perturb/fpxx_step.h"
#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

void fpxx_escaped_begin(fpxx_escaped *s) {
  s->program = compile_program("fpxx_escaped", fpxx_points_vert, fpxx_escaped_geom,
                               fpxx_escaped_frag);
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->loger2 = glGetUniformLocation(s->program, "loger2"); D;
  s->pxs = glGetUniformLocation(s->program, "pxs"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  s->err0 = glGetAttribLocation(s->program, "err0"); D;
  s->cyc0 = glGetAttribLocation(s->program, "cyc0"); D;
  glGenVertexArrays(1, &s->vao); D;
  glGenQueries(1, &s->query); D;
}

void fpxx_escaped_end(fpxx_escaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteQueries(1, &s->query); D;
  s->query = 0;
  s->program = 0;
  s->vao = 0;
}

void fpxx_escaped_start(fpxx_escaped *s, const fpxx_escaped_desc *d) {
  const GLuint tex = d->ida_tex, fbo = d->fbo, vbo = d->points;
  const double escaperadius2 = d->escaperadius2;
  const int width = d->width, height = d->height;
  mpfr_srcptr centerx0 = *d->centerx, centery0 = *d->centery, radius0 = *d->radius;
  mpfr_srcptr refx = *d->refx, refy = *d->refy;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  glUseProgram(s->program); D;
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
  double radius = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  glUniform2d(s->center, mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN)); D;
  glUniform1d(s->radius, radius); D;
  glUniform1d(s->aspect, double(height) / double(width)); D;
  glUniform1d(s->loger2, std::log(escaperadius2)); D;
  // The step passes carry the derivative scaled by the radius.
  glUniform1d(s->pxs, double(height) / 2.0); D;
  mpfr_clears(dx, dy, (mpfr_ptr)nullptr);
  glUseProgram(0); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fpxx_point_attributes(s->cne0, s->zdz0, s->err0, s->cyc0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
  log_message(LOG_DEBUG, "VBO escaped: %d -> ?\n", vbo);
}

void fpxx_escaped_do(fpxx_escaped *s, GLuint active_count) {
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  glDrawArrays(GL_POINTS, 0, GLsizei(active_count)); D;
  log_message(LOG_DEBUG, "escaped active_count: %d\n", active_count);
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  log_message(LOG_DEBUG, "VBO escaped: ? -> frag\n");
}

GLuint fpxx_escaped_count(fpxx_escaped *s, GLuint active_count) {
  glBeginQuery(GL_PRIMITIVES_GENERATED, s->query); D;
  fpxx_escaped_do(s, active_count);
  glEndQuery(GL_PRIMITIVES_GENERATED); D;
  GLuint drawn = 0;
  glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &drawn); D;
  return drawn;
}

void fpxx_escaped_range(fpxx_escaped *s, GLuint first, GLuint count, GLuint query) {
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  glBeginQuery(GL_PRIMITIVES_GENERATED, query); D;
  glDrawArrays(GL_POINTS, GLint(first), GLsizei(count)); D;
  glEndQuery(GL_PRIMITIVES_GENERATED); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
}
