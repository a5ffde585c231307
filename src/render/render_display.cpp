// Showing the image, and the verdict at the end of a pass.
#include <GL/glew.h>

#include "render/render_engine.h"

#include <cmath>

#include "perturb/find_ref.h"
#include "perturb/image.h"
#include "shell/poll.h"
#include "shell/stopwatch.h"
#include "render/utility.h"

namespace {

// Reads the image back once for the result line; saving the image uses the same figures.
result_t render_measure(render *s, const render_options *o, double *iterations,
                        double *exterior, double *interior, double *glitch) {
  result_t r = image_result(o->width, o->height, iterations, exterior, interior, glitch);
  s->stats = render_stats{true, r, *iterations, *exterior, *interior, *glitch};
  return r;
}

}  // namespace

void render_timed_out(render *s, const render_options *o) {
  log_message(LOG_INFO, "timeout\n");
  log_message(LOG_INFO, "elapsed time: %f\n", stopwatch_elapsed(s->render_time));
  double iterations, exterior, interior, glitch;
  render_measure(s, o, &iterations, &exterior, &interior, &glitch);
  s->stats.result = result_timeout;
  log_result(o->filename, result_timeout, o->method, iterations, exterior, interior, glitch,
             o->method == render_method_fpxx ? s->pass + 1 : 0);
  s->idle.f = nullptr;
}

// The passes draw through the shared framebuffer again afterwards.
void render_display(render *s, render_options *o, poll *poll) {
  debug_message("render_display() %p\n", (void *)s->idle.f);
  const bool complete = s->state == render_state_complete;
  const fp32_colour_desc colour = {.win_width = o->win_width,
                                   .win_height = o->win_height,
                                   .width = o->width,
                                   .height = o->height,
                                   .update = s->state == render_state_timed_out || complete,
                                   .update2 = s->pass > 0 || complete,
                                   .errs = o->show_glitches,
                                   .thickness = float(std::pow(0.5, o->weight)),
                                   .slice = o->slice,
                                   .slice_n = s->slice_n};
  fp32_colour_do(&s->fp32_colour, &colour);
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  poll_swap_buffers(poll);
}

void render_cont(render *s) {
  s->state = render_state_running;
  s->pass += 1;
  s->slice_n = 0;
  s->idle.f = fpX_start;
  debug_message("render_cont()\n");
  log_message(LOG_INFO, "pass: %d\n", s->pass + 1);
}

namespace {

// The perturbation method's verdict on a pass: another pass with a new reference inside
// the glitched pixels, or the result of the render.
bool render_fpxx_pass_end(render *s, render_options *o, poll *poll) {
  double iterations, exterior, interior, glitch;
  const double elapsed = stopwatch_elapsed(s->render_time);
  result_t result;
  int passes = s->pass + 1;
  if (s->pass > 999) {
    log_message(LOG_INFO, "too many passes: %d\n", s->pass);
    log_message(LOG_INFO, "elapsed time: %f\n", elapsed);
    result = render_measure(s, o, &iterations, &exterior, &interior, &glitch);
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
    render_measure(s, o, &iterations, &exterior, &interior, &glitch);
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
    if (log_level >= LOG_INFO)
      log_message(LOG_INFO, "escaped pixels' iterations: %.0f\n",
                  image_escaped_iterations(o->width, o->height));
  }
  s->stats.result = result;
  log_result(o->filename, result, o->method, iterations, exterior, interior, glitch, passes);
  s->state = render_state_complete;
  render_display(s, o, poll);
  return false;
}

}  // namespace

bool render_pass_end(render *s, render_options *o, poll *poll) {
  if (s->state != render_state_pass_end) return false;
  debug_message("render method: %d\n", int(o->method));
  if (o->method == render_method_fpxx) return render_fpxx_pass_end(s, o, poll);
  log_message(LOG_INFO, "elapsed time: %f\n", stopwatch_elapsed(s->render_time));
  double iterations, exterior, interior, glitch;
  result_t r = render_measure(s, o, &iterations, &exterior, &interior, &glitch);
  log_result(o->filename, r, o->method, iterations, exterior, interior, glitch, 0);
  s->state = render_state_complete;
  return false;
}
