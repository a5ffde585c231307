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
  const std::string vert = std::string(fill_record) + fpxx_series + fpxx_init_vert;
  s->program = compile_program_tf("fpxx_init", vert.c_str(), fpxx_init_geom, fpxx_init_frag, 5,
                                  fpxx_init_varyings);
  const std::string every = "#define FPXX_INIT_EVERY 1\n" + vert;
  s->program_every = compile_program_tf("fpxx_init_every", every.c_str(), nullptr, nullptr, 5,
                                        fpxx_init_varyings);
  glGenVertexArrays(1, &s->vao); D;
}

void fpxx_init_end(fpxx_init *s) {
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteProgram(s->program); D;
  glDeleteProgram(s->program_every); D;
  s->program = 0;
  s->program_every = 0;
  s->vao = 0;
}

namespace {

// -1 for a uniform of the geometry stage in the first pass's program, which has none:
// setting it then sets nothing.
GLint uniform_at(GLuint program, const char *name) {
  GLint at = glGetUniformLocation(program, name); D;
  return at;
}

}  // namespace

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
  const double radius_d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  const double center_d[2] = {mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN)};
  for (GLuint program : {s->program, s->program_every}) {
    glUseProgram(program); D;
    glUniform1i(uniform_at(program, "pass"), pass); D;
    glUniform1d(uniform_at(program, "radius"), radius_d); D;
    glUniform2dv(uniform_at(program, "center"), 1, center_d); D;
    glUniform1d(uniform_at(program, "aspect"), double(height) / double(width)); D;
    glUniform1i(uniform_at(program, "iters"), d->series->n); D;
    glUniform2dv(uniform_at(program, "abcuvw"), DE ? 6 : 3, &d->series->values[0][0]); D;
    glUniform1i(uniform_at(program, "fill"), texture_unit_fill); D;
    glUniform1i(uniform_at(program, "fill_width"), width); D;
  }
  glUseProgram(0); D;
  mpfr_clears(dx, dy, (mpfr_ptr)nullptr);
}

GLuint fpxx_init_range(fpxx_init *s, int pass, GLuint first, GLuint count, GLuint points,
                       GLuint query) {
  glBindVertexArray(s->vao); D;
  // The first pass keeps every point and has nothing to draw; later passes draw the
  // points they keep, which resets their ida entries.
  const bool every = pass == 0;
  if (every) {
    glEnable(GL_RASTERIZER_DISCARD); D;
  }
  glUseProgram(every ? s->program_every : s->program); D;
  const GLsizei stride = GLsizei(fpxx_approx_record_doubles() * 8);
  GLuint written = shader_capture_range(query, points, first, count, first, stride);
  glUseProgram(0); D;
  if (every) {
    glDisable(GL_RASTERIZER_DISCARD); D;
  }
  glBindVertexArray(0); D;
  return written;
}

fpxx_view fpxx_first_reference(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                               const mpfr_t centery, const mpfr_t radius, cancel *stop,
                               const fpxx_reference_hook *before_search) {
  mpfr_inits2(53, x, y, (mpfr_ptr)nullptr);
  const double i = width * 0.5 + 0.5, j = height * 0.5 + 0.5;
  pixel_coordinate(x, y, width, height, centerx, centery, radius, i, j);
  // Pixel offsets finer than the centre's precision can hold cannot be told apart: such
  // a view is too deep for this method.
  if (mpfr_get_exp(radius) <= 16 + int(std::ceil(std::log2(height))) - long(precision_max)) {
    log_message(LOG_WARN, "view too deep for perturbation\n");
    return fpxx_view_too_deep;
  }
  if (before_search) before_search->f(before_search->user, x, y);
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

