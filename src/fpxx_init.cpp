#include <GL/glew.h>

#include <cmath>

#include "fpxx_init.h"

#include "atom.h"
#include "blob_set.h"
#include "completion.h"
#include "fp32_fillc.h"
#include "fpxx_approx.h"
#include "fpxx_escaped.h"
#include "fpxx_step.h"
#include "fpxx_unescaped.h"
#include "logging.h"
#include "parse.h"
#include "ref_set.h"
#include "render_engine.h"
#include "shader.h"
#include "shaders.h"
#include "slice.h"
#include "utility.h"

const char *const fpxx_init_varyings[3] = {"cne", "zdz", "err"};

namespace {

// The largest |c - ref| over the image, times 2^scale: the view's half-diagonal plus the
// distance of the reference from the centre.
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

// Cycles after which a slice in which nothing escaped ends, its live points counting as
// interior. With the table points on attracting cycles leave by themselves and a cycle
// covers many thousand iterations; without it, deep views start late (the skipped
// iterations) and their first escapes come late too, so the bound grows with the skip.
int fpxx_no_escape_cycles(const render *s) {
  if (s->options.bla) return render_no_escape_cycles;
  return render_no_escape_cycles + 4 * (s->fpxx_approx.n / fpxx_step_iters);
}

}  // namespace

void fpxx_init_begin(fpxx_init *s) {
  s->program = compile_program_tf("fpxx_init", fpxx_init_vert, fpxx_init_geom, fpxx_init_frag, 3,
                                  fpxx_init_varyings);
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->pass = glGetUniformLocation(s->program, "pass"); D;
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
                               const mpfr_t centery, const mpfr_t radius) {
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
  unsigned period = boxperiod(x, y, r, 100000);
  log_message(LOG_DEBUG, "reference period: %u\n", period);
  if (period > 0) {
    muatom(int(period), x, y, r);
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

void render_fpxx_escaped_start(render *s, fpxx_escaped *e, GLuint fbo) {
  const render_options &o = s->options;
  const ref_set_node *ref = s->refs->set;
  const fpxx_escaped_desc escaped = {.ida_tex = s->tex,
                                     .fbo = fbo,
                                     .points = s->vbo[1],
                                     .escaperadius2 = s->escaperadius2,
                                     .width = o.width,
                                     .height = o.height,
                                     .centerx = &o.centerx,
                                     .centery = &o.centery,
                                     .radius = &o.radius,
                                     .refx = &ref->x,
                                     .refy = &ref->y};
  fpxx_escaped_start(e, &escaped);
}

void fpxx_start(render *s) {
  const render_options &o = s->options;
  int sx = 0, sy = 0;
  slice_table_coords(s->slice_table, o.slice, s->slice_n, &sx, &sy);
  if (!s->refs) {
    s->refs = ref_set_new();
    if (s->blobs) blob_set_delete(s->blobs);
    s->blobs = blob_set_new();
    mpfr_t x, y;
    s->view = fpxx_first_reference(x, y, o.width, o.height, o.centerx, o.centery, o.radius);
    ref_set_insert(s->refs, x, y);
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
  }
  const ref_set_node *ref = s->refs->set;
  const fp32_fillc_desc fill = {.coords = s->vbo[0], .fbo = s->fbo, .ida_tex = s->tex,
                                .fill_tex = s->tex2, .width = o.width, .height = o.height,
                                .pass = s->pass, .slice = o.slice, .slicex = sx, .slicey = sy};
  fp32_fillc_do(&s->fp32_fillc, &fill);
  if (s->view != fpxx_view_ordinary) {
    // Nothing to iterate: the fill pass has cleared the ida texture, so every pixel reads
    // as interior, and a view too deep ends with that verdict.
    if (s->view == fpxx_view_too_deep) s->fpxx_approx.too_deep = true;
    s->active_count = 0;
    s->idle.f = fpxx_pingpong;
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  const fpxx_init_desc init = {.coords = s->vbo[0],
                               .points = s->vbo[1],
                               .query = s->query,
                               .pass = s->pass,
                               .width = o.width >> o.slice,
                               .height = o.height >> o.slice,
                               .centerx = &o.centerx,
                               .centery = &o.centery,
                               .radius = &o.radius,
                               .refx = &ref->x,
                               .refy = &ref->y};
  // Each worker sets up its own passes when it first takes a share of this slice.
  s->slice_serial += 1;
  render_fpxx_init(s, &init);
  // The framebuffer stays bound for the approximation pass: a surfaceless context has no
  // default one to draw with, not even with rasterizing off.
  if (s->pass == 0)
    completion_start(&s->completion, int(s->active_count));
  else
    completion_reset(&s->completion, int(s->active_count));
  const bool initial_slice = s->slice_n == 0;
  s->interior_found = 0;
  if (initial_slice)
    fpxx_step_configure(&s->fpxx_step, o.bla, o.radius, o.height,
                        fpxx_offset_bound(o.width, o.height, o.centerx, o.centery, o.radius,
                                          ref->x, ref->y, fpxx_view_scale(o.radius)));
  mpfr_t zx, zy, dzx, dzy;
  mpfr_inits2(53, zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  const fpxx_approx_desc approx = {.records = s->vbo[0],
                                   .points = s->vbo[1],
                                   .query = s->query,
                                   .pass = s->pass,
                                   .radius = &o.radius,
                                   .refx = &ref->x,
                                   .refy = &ref->y,
                                   // The table's jumps from the orbit's start do what
                                   // the series skip did, and more; its terms in
                                   // dc^2 and dc^3 are not scaled for deep views.
                                   .series_approx = o.series_approx && !o.bla &&
                                                    fpxx_view_scale(o.radius) == 0,
                                   .initial_slice = initial_slice};
  const fpxx_approx_start start = {zx, zy, dzx, dzy};
  fpxx_approx_do(&s->fpxx_approx, &s->active_count, &approx, &start);
  const fpxx_step_desc step = {.points = s->vbo[0],
                               .escaperadius2 = s->escaperadius2,
                               .zx = &zx,
                               .zy = &zy,
                               .dzx = &dzx,
                               .dzy = &dzy,
                               .refx = &ref->x,
                               .refy = &ref->y,
                               .initial_slice = initial_slice};
  fpxx_step_start(&s->fpxx_step, &step);
  mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  render_fpxx_escaped_start(s, &s->fpxx_escaped, s->fbo);
  fpxx_unescaped_start(&s->fpxx_unescaped, s->vbo[1]);
  s->live.assign(1, render_range{0, s->active_count});
  s->idle.f = fpxx_pingpong;
}

void fpxx_pingpong(render *s) { render_fpxx_cycle(s, fpxx_no_escape_cycles(s)); }
