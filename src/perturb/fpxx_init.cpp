#include <GL/glew.h>

#include <cmath>
#include <string>

#include "perturb/fpxx_init.h"

#include "perturb/atom.h"
#include "perturb/cancel.h"
#include "perturb/fpxx_approx.h"
#include "perturb/fpxx_step.h"
#include "platform/logging.h"
#include "platform/view.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

const char *const fpxx_init_varyings[5] = {"cne", "zdz", "err", "cyc", "cys"};

double fpxx_offset_bound(int width, int height, const mpfr_t centerx, const mpfr_t centery,
                         const mpfr_t radius, const mpfr_t refx, const mpfr_t refy, int scale) {
  mpfr_t d;
  mpfr_init2(d, mpfr_get_prec(refx));
  mpfr_sub(d, centerx, refx, MPFR_RNDN);
  mpfr_mul_2si(d, d, scale, MPFR_RNDN);
  double dx = mpfr_get_d(d, MPFR_RNDN);
  mpfr_sub(d, centery, refy, MPFR_RNDN);
  mpfr_mul_2si(d, d, scale, MPFR_RNDN);
  double dy = mpfr_get_d(d, MPFR_RNDN);
  mpfr_mul_2si(d, radius, scale, MPFR_RNDN);
  double r = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clear(d);
  double aspect = double(width) / double(height);
  return std::hypot(dx, dy) + r * std::sqrt(1 + aspect * aspect);
}

void fpxx_init_begin(fpxx_init *s) {
  const std::string vert = std::string(fpxx_series) + fpxx_init_vert;
  s->program = compile_program_tf("fpxx_init", vert.c_str(), fpxx_init_geom, fpxx_init_frag, 5,
                                  fpxx_init_varyings);
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->pass = glGetUniformLocation(s->program, "pass"); D;
  s->iters = glGetUniformLocation(s->program, "iters"); D;
  s->abcuvw = glGetUniformLocation(s->program, "abcuvw"); D;
  s->c = glGetAttribLocation(s->program, "c"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fpxx_init_end(fpxx_init *s) {
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteProgram(s->program); D;
  s->program = 0;
  s->vao = 0;
}

void fpxx_init_start(fpxx_init *s, const fpxx_init_desc *d) {
  const int pass = d->pass, width = d->width, height = d->height;
  mpfr_srcptr centerx = *d->centerx, centery = *d->centery, radius = *d->radius;
  mpfr_srcptr refx = *d->refx, refy = *d->refy;
  mpfr_t dx, dy;
  mpfr_inits2(mpfr_get_prec(refx), dx, dy, (mpfr_ptr)nullptr);
  mpfr_sub(dx, centerx, refx, MPFR_RNDN);
  mpfr_sub(dy, centery, refy, MPFR_RNDN);
  log_message(LOG_DEBUG, "init dx: %Re\n", dx);
  log_message(LOG_DEBUG, "init dy: %Re\n", dy);
  // Offsets travel scaled by 2^scale, so that deep ones do not underflow.
  const int scale = fpxx_view_scale(radius);
  mpfr_mul_2si(dx, dx, scale, MPFR_RNDN);
  mpfr_mul_2si(dy, dy, scale, MPFR_RNDN);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_mul_2si(r, radius, scale, MPFR_RNDN);
  glUseProgram(s->program); D;
  glUniform1i(s->pass, pass); D;
  glUniform1d(s->radius, mpfr_get_d(r, MPFR_RNDN)); D;
  mpfr_clear(r);
  glUniform2d(s->center, mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN)); D;
  glUniform1d(s->aspect, double(height) / double(width)); D;
  glUniform1i(s->iters, d->series->n); D;
  glUniform2dv(s->abcuvw, DE ? 6 : 3, &d->series->values[0][0]); D;
  glUseProgram(0); D;
  fpxx_init_bind(s, d->coords);
  mpfr_clears(dx, dy, (mpfr_ptr)nullptr);
}

void fpxx_init_bind(fpxx_init *s, GLuint coords) {
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, coords); D;
  glVertexAttribPointer(s->c, 4, GL_FLOAT, GL_FALSE, 0, nullptr); D;
  glEnableVertexAttribArray(s->c); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

GLuint fpxx_init_range(fpxx_init *s, GLuint first, GLuint count, GLuint points, GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  // Rasterisation stays on: the emitted points also reset their ida entries.
  const GLsizei stride = GLsizei(fpxx_approx_record_doubles() * 8);
  GLuint written = shader_capture_range(query, points, first, count, first, stride);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  return written;
}

void fpxx_init_do(fpxx_init *s, GLuint *active_count, const fpxx_init_desc *d) {
  fpxx_init_start(s, d);
  const GLuint before = GLuint(d->width) * GLuint(d->height);
  *active_count = fpxx_init_range(s, 0, before, d->points, d->query);
  log_message(LOG_DEBUG, "init active_count: %d -> %d\n", before, *active_count);
  log_message(LOG_DEBUG, "VBO init: %d -> %d\n", d->coords, d->points);
}

fpxx_view fpxx_first_reference(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                               const mpfr_t centery, const mpfr_t radius, cancel *stop) {
  mpfr_inits2(53, x, y, (mpfr_ptr)nullptr);
  const double i = width * 0.5 + 0.5, j = height * 0.5 + 0.5;
  pixel_coordinate(x, y, width, height, centerx, centery, radius, i, j);
  // Pixel offsets finer than the centre's precision can hold cannot be told apart: such
  // a view is too deep for this method.
  if (mpfr_get_exp(radius) <= 16 + int(std::ceil(std::log2(height))) - long(precision_max)) {
    log_message(LOG_WARN, "view too deep for perturbation\n");
    return fpxx_view_too_deep;
  }
  fpxx_view view = fpxx_view_ordinary;
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set(r, radius, MPFR_RNDN);
  unsigned period = boxperiod(x, y, r, 100000, stop);
  log_message(LOG_DEBUG, "reference period: %u\n", period);
  muatom_bounds bounds = {.stop = stop, .max_work = fpxx_reference_max_work,
                          .size_estimated = false};
  if (period > 0 && !cancel_is_raised(stop)) {
    muatom(int(period), x, y, r, &bounds);
    if (mpfr_number_p(r))
      log_message(LOG_INFO, "reference: period %u, nucleus at %ld bits, size %.3Re%s\n", period,
                  long(mpfr_get_prec(x)), r, bounds.size_estimated ? " (estimated)" : "");
    else
      log_message(LOG_INFO, "reference: period %u, nucleus at %ld bits, size not resolved\n",
                  period, long(mpfr_get_prec(x)));
    // A nucleus that is not a number is no reference: fall back to the view's point.
    if (!mpfr_number_p(x) || !mpfr_number_p(y)) {
      pixel_coordinate(x, y, width, height, centerx, centery, radius, i, j);
    } else {
      // A component holds at least the disc of about a third of its size around its
      // nucleus (exactly so for the main cardioid); a view within an eighth of the size
      // of the nucleus cannot reach the boundary. Its orbits never escape, and iterating
      // them until a bound ran out would cost minutes for nothing.
      double rv = mpfr_get_d(radius, MPFR_RNDN);
      double reach = fpxx_offset_bound(width, height, centerx, centery, radius, x, y, 0);
      double size = mpfr_get_d(r, MPFR_RNDN);
      if (rv > 0 && std::isfinite(reach) && size > 0 && reach < size / 8) {
        view = fpxx_view_interior;
        log_message(LOG_INFO, "view inside a period %u component\n", period);
      }
    }
  }
  mpfr_clear(r);
  return view;
}

