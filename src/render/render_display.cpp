// Showing the image, and the verdict at the end of a pass.
#include <GL/glew.h>

#include "render/render_engine.h"

#include <cmath>

#include "perturb/find_ref.h"
#include "perturb/image.h"
#include "platform/stopwatch.h"
#include "platform/utility.h"
#include "platform/logging.h"

namespace {

// Reads the image back once for the verdict; saving the image uses the same figures. An
// image that cannot be read back has no verdict: the render fails.
render_stats render_measure_view(render *s, const render_options *o) {
  render_stats m{};
  bool unread = false;
  // image_result returns the image's own verdict and fills the counts through the pointers; a
  // failed read-back shows only in `unread`, so it has to be tested separately.
  m.result = image_result(o->width, o->height, &m.iterations, &m.exterior, &m.interior,
                          &m.glitch, &unread);
  if (unread) s->report.failure = "no memory to read the image back";
  return m;
}

// The render has reached its verdict: the report says so.
void render_verdict(render *s, const render_options *o, const render_stats &measured,
                    result_t result, int passes) {
  s->report.ended = true;
  s->report.method = o->method;
  s->report.stats = measured;
  // Must follow the copy of the whole struct: the caller's result replaces the measured one, as a
  // timeout or a failed reference search is not something the image alone can tell.
  s->report.stats.result = result;
  s->report.passes = passes;
  // `pass` counts from 0 and each pass has its own reference, so a render ending in pass 2 reports
  // 3; direct methods report 0.
  s->report.refcount = o->method == render_method_fpxx ? s->pass + 1 : 0;
}

// The share of the render the workers spent waiting for the reference orbit and table.
void render_log_orbit_wait(render *s, const render_options *o, double elapsed) {
  if (o->method != render_method_fpxx) return;
  const double waited = s->orbit_wait->elapsed;
  // 0.5 s waited out of 2 s logs 25.0%; an elapsed time of zero logs 0.0 and avoids the division.
  log_message(LOG_INFO, "waited for the reference orbit and table: %f s (%.1f%%)\n", waited,
              elapsed > 0 ? 100 * waited / elapsed : 0.0);
}

}  // namespace

void render_timed_out(render *s, const render_options *o) {
  // Nothing will take what it finds: its threads stop before the image is measured.
  render_search_end(s);
  log_message(LOG_INFO, "timeout\n");
  log_message(LOG_INFO, "elapsed time: %f\n", stopwatch_elapsed(s->render_time));
  render_log_orbit_wait(s, o, stopwatch_elapsed(s->render_time));
  render_verdict(s, o, render_measure_view(s, o), result_timeout,
                 o->method == render_method_fpxx ? s->pass + 1 : 0);
  s->idle.f = nullptr;
}

// The passes draw through the shared framebuffer again afterwards.
void render_display(render *s, render_options *o, const render_hooks *hooks) {
  debug_message("render_display() %p\n", (void *)s->idle.f);
  const bool complete = s->state == render_state_complete;
  // During the first pass both update flags are false; `update2` turns on from the second pass,
  // `update` only once the render has completed or timed out. Thickness halves with each unit of
  // weight: 0 gives 1, 1 gives 0.5, -1 gives 2.
  const fp32_colour_desc colour = {.win_width = o->win_width,
                                   .win_height = o->win_height,
                                   .width = o->width,
                                   .height = o->height,
                                   .update = s->state == render_state_timed_out || complete,
                                   .update2 = s->pass > 0 || complete,
                                   .errs = o->show_glitches,
                                   .thickness = float(std::pow(0.5, o->weight)),
                                   .slice = o->slice,
                                   .slice_n = s->slice_n,
                                   .colours = &o->colours};
  fp32_colour_do(&s->fp32_colour, &colour);
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  hooks->shown(hooks->data);
}

void render_show(render *s, const render_options *o, const render_hooks *hooks) {
  fp32_colour_show(&s->fp32_colour, o->win_width, o->win_height, o->width, o->height);
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  hooks->shown(hooks->data);
}

// Keeps the references and the image, and restarts at slice 0 through fpX_start. `pass` counts
// from 0 but is logged from 1, so the step from pass 0 to 1 logs "pass: 2".
void render_cont(render *s) {
  s->state = render_state_running;
  s->pass += 1;
  s->slice_n = 0;
  s->idle.f = fpX_start;
  debug_message("render_cont()\n");
  log_message(LOG_INFO, "pass: %d\n", s->pass + 1);
}

namespace {

// The render is complete: the colouring draws every pixel, an interior one too, over what
// the displays of the unfinished image left there, on the renderer's threads while the
// image is measured here (both only read the ida texture: default view 8 ms sooner).
render_stats render_finish(render *s, render_options *o, const render_hooks *hooks) {
  s->state = render_state_complete;
  render_display(s, o, hooks);
  glFlush(); D;
  return render_measure_view(s, o);
}

// The perturbation method's verdict on a pass: another pass with a new reference inside
// the glitched pixels, or the result of the render.
bool render_fpxx_pass_end(render *s, render_options *o, const render_hooks *hooks) {
  const double elapsed = stopwatch_elapsed(s->render_time);
  render_stats measured;
  result_t result;
  int passes = s->pass + 1;
  if (s->fpxx_approx.unmapped) {
    // points that were never started are no image to judge
    s->report.failure = "OpenGL could not map a point buffer";
    s->state = render_state_failed;
    return false;
  }
  if (s->pass > 999) {
    log_message(LOG_INFO, "too many passes: %d\n", s->pass);
    log_message(LOG_INFO, "elapsed time: %f\n", elapsed);
    measured = render_finish(s, o, hooks);
    result = measured.result;
    passes = s->pass;
  } else {
    const find_ref_desc view = {o->width,  o->height,     &o->centerx, &o->centery,
                                &o->radius, o->max_glitch, o->max_blob};
    find_ref_t f = find_ref(s->refs, s->blobs, &view, image_read_glitched);
    if (f == find_ref_success) {
      debug_message("found another reference\n");
      log_message(LOG_INFO, "elapsed time: %f\n", elapsed);
      render_cont(s);
      return true;
    }
    measured = render_finish(s, o, hooks);
    if (f == find_ref_failure) {
      log_message(LOG_INFO, "failed to find reference, after passes: %d\n", s->pass + 1);
      result = result_glitch;
    } else if (s->fpxx_approx.too_deep) {
      log_message(LOG_INFO, "possibly errors in image, took passes: %d\n", s->pass + 1);
      result = result_deep;
    } else {
      log_message(LOG_INFO, "no more errors in image, took passes: %d\n", s->pass + 1);
      result = result_ok;
    }
    log_message(LOG_INFO, "elapsed time: %f\n", elapsed);
    render_log_orbit_wait(s, o, elapsed);
    if (log_level >= LOG_INFO)
      log_message(LOG_INFO, "escaped pixels' iterations: %.0f\n",
                  image_escaped_iterations(o->width, o->height));
  }
  render_verdict(s, o, measured, result, passes);
  return false;
}

}  // namespace

bool render_pass_end(render *s, render_options *o, const render_hooks *hooks) {
  if (s->state != render_state_pass_end) return false;
  debug_message("render method: %d\n", int(o->method));
  if (o->method == render_method_fpxx) return render_fpxx_pass_end(s, o, hooks);
  log_message(LOG_INFO, "elapsed time: %f\n", stopwatch_elapsed(s->render_time));
  render_stats measured = render_finish(s, o, hooks);
  render_verdict(s, o, measured, measured.result, 0);
  return false;
}
