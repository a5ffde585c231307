// The render driver's steps for the perturbation method: a slice start and a cycle.

#include <GL/glew.h>

#include "perturb/blob_set.h"
#include "render/fp32_fillc.h"
#include "perturb/fpxx_approx.h"
#include "perturb/fpxx_escaped.h"
#include "perturb/fpxx_init.h"
#include "perturb/fpxx_step.h"
#include "perturb/fpxx_unescaped.h"
#include "platform/logging.h"
#include "perturb/ref_set.h"
#include "render/render_engine.h"
#include "render/slice.h"
#include "platform/utility.h"

namespace {

// Cycles after which a slice in which nothing escaped ends, its live points counting as
// interior. With the table points on attracting cycles leave by themselves and a cycle
// covers many thousand iterations; without it, deep views start late (the skipped
// iterations) and their first escapes come late too, so the bound grows with the skip.
int fpxx_no_escape_cycles(const render *s) {
  if (s->options.bla) return render_no_escape_cycles;
  return render_no_escape_cycles + 4 * (s->fpxx_approx.n / fpxx_step_iters);
}

}  // namespace

void render_fpxx_passes_start(render *s, fpxx_passes *p, GLuint fbo) {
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
  fpxx_escaped_start(&p->escaped, &escaped);
  fpxx_unescaped_start(&p->unescaped, s->vbo[1]);
}

namespace {

void fpxx_speculate_orbit(void *user, mpfr_srcptr x, mpfr_srcptr y) {
  render *s = static_cast<render *>(user);
  const render_options &o = s->options;
  fpxx_step_speculate(&s->fpxx_step, o.radius, o.height,
                      fpxx_offset_bound(o.width, o.height, o.centerx, o.centery, o.radius, x,
                                        y, fpxx_view_scale(o.radius)),
                      s->escaperadius2, x, y);
}

}  // namespace

void fpxx_start(render *s) {
  const render_options &o = s->options;
  int sx = 0, sy = 0;
  slice_table_coords(s->slice_table, o.slice, s->slice_n, &sx, &sy);
  // The fill pass clears the image at a render's first slice, so that one the search
  // gave up on is not shown with the last render's pixels. Its coordinate records go to
  // vbo[2], where the slice's first cycle reads them (or the init pass of a later pass,
  // which writes the starting records of the points it keeps to vbo[0]). The driver
  // draws it while the reference is searched for.
  const fp32_fillc_desc fill = {.coords = s->vbo[2], .fbo = s->fbo, .ida_tex = s->tex,
                                .fill_tex = s->tex2, .width = o.width, .height = o.height,
                                .pass = s->pass, .slice = o.slice, .slicex = sx, .slicey = sy};
  fp32_fillc_draw(&s->fp32_fillc, &fill);
  if (!s->refs) {
    mpfr_t x, y;
    // The view's own point is the reference when the search finds no component: its
    // orbit grows while the search runs.
    const fpxx_reference_hook hook = {fpxx_speculate_orbit, s};
    s->view = fpxx_first_reference(x, y, o.width, o.height, o.centerx, o.centery, o.radius,
                                   &s->cancel, o.bla ? &hook : nullptr);
    fp32_fillc_read(&fill);
    if (cancel_is_raised(&s->cancel)) {
      // Searched again from the start when the render goes on.
      fpxx_step_speculation_end(&s->fpxx_step);
      mpfr_clears(x, y, (mpfr_ptr)nullptr);
      return;
    }
    // A nucleus found instead: its orbit grows while the slice starts.
    if (o.bla && s->view == fpxx_view_ordinary) fpxx_speculate_orbit(s, x, y);
    s->refs = ref_set_new();
    if (s->blobs) blob_set_delete(s->blobs);
    s->blobs = blob_set_new();
    ref_set_insert(s->refs, x, y);
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
  } else {
    fp32_fillc_read(&fill);
  }
  const ref_set_node *ref = s->refs->set;
  if (s->view != fpxx_view_ordinary) {
    // Nothing to iterate: the fill pass has cleared the ida texture, so every pixel reads
    // as interior, and a view too deep ends with that verdict.
    if (s->view == fpxx_view_too_deep) s->fpxx_approx.too_deep = true;
    fpxx_step_speculation_end(&s->fpxx_step);
    s->active_count = 0;
    s->idle.f = fpxx_pingpong;
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  const bool initial_slice = s->slice_n == 0;
  // The series first: the init pass evaluates it for every point it writes.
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
  const bool series_in_doubles = fpxx_approx_prepare(&s->fpxx_approx, &approx, &start);
  const fpxx_init_desc init = {.coords = s->vbo[2],
                               .points = s->vbo[0],
                               .query = s->query,
                               .pass = s->pass,
                               .width = o.width >> o.slice,
                               .height = o.height >> o.slice,
                               .centerx = &o.centerx,
                               .centery = &o.centery,
                               .radius = &o.radius,
                               .refx = &ref->x,
                               .refy = &ref->y,
                               .series = &s->fpxx_approx};
  // Each worker sets up its own passes when it first takes a share of this slice.
  s->slice_serial += 1;
  // The first pass keeps every point: its first cycle starts them from their coordinates
  // with the init pass's uniform values, where no processor evaluates their series.
  const bool fresh = s->pass == 0 && series_in_doubles;
  render_fpxx_init(s, &init, !fresh);
  if (s->pass == 0)
    completion_start(&s->completion, int(s->active_count));
  else
    completion_reset(&s->completion, int(s->active_count));
  s->interior_found = 0;
  if (initial_slice)
    fpxx_step_configure(&s->fpxx_step, o.bla, o.radius, o.height,
                        fpxx_offset_bound(o.width, o.height, o.centerx, o.centery, o.radius,
                                          ref->x, ref->y, fpxx_view_scale(o.radius)));
  if (!series_in_doubles) fpxx_approx_records(&s->fpxx_approx, s->active_count, &approx);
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
  s->fpxx_step.fresh = fresh;
  fpxx_step_pass_start_fresh(&s->passes.fpxx.step, s->vbo[2]);
  mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  render_fpxx_passes_start(s, &s->passes.fpxx, s->fbo);
  s->live.assign(1, render_range{0, s->active_count});
  s->idle.f = fpxx_pingpong;
}

void fpxx_pingpong(render *s) { render_fpxx_cycle(s, fpxx_no_escape_cycles(s)); }
