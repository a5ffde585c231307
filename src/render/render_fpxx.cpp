// The render driver's steps for the perturbation method: a slice start and a cycle.

#include <GL/glew.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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

// The first reference search of a render, run on a thread of its own while the render
// starts. It keeps its own copy of the view: the main thread copies the options it is
// given over the render's own while the search runs.
struct fpxx_search {
  std::thread thread;  // none: the search runs when fpxx_start asks for it
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;  // under lock
  cancel stop{};      // raised by the main thread when it no longer wants the result
  int width = 0, height = 0;
  bool bla = false;
  double escaperadius2 = 0;
  mpfr_t centerx, centery, radius;
  fpxx_step *step = nullptr;  // the render's: only the search touches it until taken
  // What it found.
  mpfr_t x, y;
  fpxx_view view = fpxx_view_ordinary;
};

namespace {

// Grows the orbit of (x, y) ahead of the choice of reference.
void fpxx_search_speculate(void *user, mpfr_srcptr x, mpfr_srcptr y) {
  fpxx_search *f = static_cast<fpxx_search *>(user);
  fpxx_step_speculate(f->step, f->radius, f->height,
                      fpxx_offset_bound(f->width, f->height, f->centerx, f->centery, f->radius,
                                        x, y, fpxx_view_scale(f->radius)),
                      f->escaperadius2, x, y);
}

void fpxx_search_run(fpxx_search *f) {
  // The view's own point is the reference when the search finds no component: its
  // orbit grows while the search runs.
  const fpxx_reference_hook hook = {fpxx_search_speculate, f};
  mpfr_t x, y;
  f->view = fpxx_first_reference(x, y, f->width, f->height, f->centerx, f->centery, f->radius,
                                 &f->stop, f->bla ? &hook : nullptr);
  // A nucleus found instead: its orbit grows while the render starts.
  if (f->bla && f->view == fpxx_view_ordinary && !cancel_is_raised(&f->stop))
    fpxx_search_speculate(f, x, y);
  mpfr_swap(f->x, x);
  mpfr_swap(f->y, y);
  mpfr_clears(x, y, (mpfr_ptr)nullptr);
  std::lock_guard<std::mutex> hold(f->lock);
  f->done = true;
  f->finished.notify_all();
}

void mpfr_init_copy(mpfr_t to, const mpfr_t from) {
  mpfr_init2(to, mpfr_get_prec(from));
  mpfr_set(to, from, MPFR_RNDN);
}

bool mpfr_same(const mpfr_t a, const mpfr_t b) {
  return mpfr_get_prec(a) == mpfr_get_prec(b) && mpfr_equal_p(a, b);
}

// Whether the search is for the render's view, exactly as it is now.
bool fpxx_search_for(const fpxx_search *f, const render *s) {
  const render_options &o = s->options;
  return f->width == o.width && f->height == o.height && f->bla == o.bla &&
         f->escaperadius2 == s->escaperadius2 && mpfr_same(f->centerx, o.centerx) &&
         mpfr_same(f->centery, o.centery) && mpfr_same(f->radius, o.radius);
}

void fpxx_search_delete(fpxx_search *f) {
  mpfr_clears(f->centerx, f->centery, f->radius, f->x, f->y, (mpfr_ptr)nullptr);
  delete f;
}

// The first reference of the render's view into (x, y), which it initialises, and what
// the search found out about the view (*view); false, with nothing initialised, when
// s->cancel gave up the wait first: a search on a thread goes on, and the step that asks
// again takes it up.
bool fpxx_search_take(render *s, mpfr_t x, mpfr_t y, fpxx_view *view) {
  if (s->search && !fpxx_search_for(s->search, s)) render_search_end(s);
  if (!s->search) render_search_begin(s);
  fpxx_search *f = s->search;
  if (f->thread.joinable()) {
    std::unique_lock<std::mutex> hold(f->lock);
    while (!f->done) {
      f->finished.wait_for(hold, std::chrono::duration<double>(cancel_interval));
      if (!f->done && cancel_raised(&s->cancel)) return false;
    }
    hold.unlock();
    f->thread.join();
  } else {
    // No thread to be had: here, asking what the step asks.
    cancel_begin(&f->stop, s->cancel.check, s->cancel.data);
    fpxx_search_run(f);
  }
  if (cancel_is_raised(&f->stop)) {
    // Searched again from the start when the render goes on.
    render_search_end(s);
    return false;
  }
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  mpfr_swap(x, f->x);
  mpfr_swap(y, f->y);
  *view = f->view;
  fpxx_search_delete(f);
  s->search = nullptr;
  return true;
}

}  // namespace

void render_search_begin(render *s) {
  render_search_end(s);
  render_fpxx_make(s);
  const render_options &o = s->options;
  fpxx_search *f = new fpxx_search();
  cancel_begin(&f->stop, nullptr, nullptr);
  f->width = o.width;
  f->height = o.height;
  f->bla = o.bla;
  f->escaperadius2 = s->escaperadius2;
  mpfr_init_copy(f->centerx, o.centerx);
  mpfr_init_copy(f->centery, o.centery);
  mpfr_init_copy(f->radius, o.radius);
  mpfr_inits2(53, f->x, f->y, (mpfr_ptr)nullptr);
  f->step = &s->fpxx_step;
  s->search = f;
  try {
    f->thread = std::thread(fpxx_search_run, f);
  } catch (const std::system_error &) {
    // fpxx_start runs it itself.
  }
}

void render_search_end(render *s) {
  fpxx_search *f = s->search;
  if (!f) return;
  cancel_raise(&f->stop);
  if (f->thread.joinable()) f->thread.join();
  fpxx_search_delete(f);
  s->search = nullptr;
  // It may have started growing an orbit that nothing will take.
  fpxx_step_speculation_end(&s->fpxx_step);
}

void fpxx_start(render *s) {
  const render_options &o = s->options;
  int sx = 0, sy = 0;
  slice_table_coords(s->slice_table, o.slice, s->slice_n, &sx, &sy);
  // The fill pass clears the image at a render's first slice, so that one the search
  // gave up on is not shown with the last render's pixels. Its coordinate records stay in
  // the fill texture, where the slice's first cycle reads them (or the init pass of a
  // later pass, which writes the starting records of the points it keeps to vbo[0]). The
  // driver draws it while the reference is searched for.
  const fp32_fillc_desc fill = {.fbo = s->fbo, .ida_tex = s->tex, .fill_tex = s->tex2,
                                .width = o.width, .height = o.height, .pass = s->pass,
                                .slice = o.slice, .slicex = sx, .slicey = sy};
  fp32_fillc_draw(&s->fp32_fillc, &fill);
  if (!s->refs) {
    mpfr_t x, y;
    const bool found = fpxx_search_take(s, x, y, &s->view);
    fp32_fillc_read(&fill);
    // The step runs again.
    if (!found) return;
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
  const fpxx_init_desc init = {.points = s->vbo[0],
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
  s->escape_count = -1;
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
  mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  render_fpxx_passes_start(s, &s->passes.fpxx, s->fbo);
  s->live.assign(1, render_range{0, s->active_count});
  s->idle.f = fpxx_pingpong;
}

void fpxx_pingpong(render *s) { render_fpxx_cycle(s, fpxx_no_escape_cycles(s)); }
