// The render's life cycle and storage, and the driver that runs its steps.
#include <GL/glew.h>

#include "render/render_engine.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <iterator>

#include "render/fp32_colour.h"
#include "perturb/blob_set.h"
#include "perturb/image.h"
#include "perturb/ref_set.h"
#include "platform/buffer_store.h"
#include "platform/context.h"
#include "platform/vram.h"
#include "render/slice.h"
#include "platform/stopwatch.h"
#include "platform/utility.h"
#include "render/workers.h"
#include "platform/logging.h"

bool render_size_fits(int width, int height, int slice, bool de, long long *bytes) {
  if (width <= 0 || height <= 0 || slice < 0 || slice > SLICE_MAX) return false;
  // The buffer size and every product on the way to it must fit a positive GLsizei.
  long long p = (long long)(width >> slice) * (long long)(height >> slice);
  long long b = p;
  bool fits = p > 0 && p <= INT_MAX;
  b *= de ? 9 : 7;
  fits = fits && b <= INT_MAX;
  for (int k = 0; k < 3; ++k) {
    b *= 2;
    fits = fits && b <= INT_MAX;
  }
  if (bytes) *bytes = 2 * b + 16 * p + 20 * (long long)width * (long long)height;
  return fits;
}

void render_begin(render *s) {
  if (s->begun) return;
  *s = render{};
  s->shader_failures = shader_build_failures();
  render_options_init(&s->options);
  s->render_time = stopwatch_new();
  stopwatch_start(s->render_time);
  s->orbit_wait = stopwatch_new();
  s->escaperadius2 = 524288.0 * std::log(2.0);
  s->step_budget = INFINITY;
  s->refs = nullptr;
  s->blobs = nullptr;
  // Only the read-back clamp exists in a core profile; the other two raise an error
  // there, which is read and dropped.
  glClampColor(GL_CLAMP_VERTEX_COLOR, GL_FALSE);
  glGetError();
  glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE); D;
  glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
  glGetError();
  glGenTextures(1, &s->rgb_tex); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_rgb); D;
  glBindTexture(GL_TEXTURE_2D, s->rgb_tex); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); D;
  glGenTextures(1, &s->tex); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_ida); D;
  glBindTexture(GL_TEXTURE_2D, s->tex); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  glGenTextures(1, &s->tex2); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_fill); D;
  glBindTexture(GL_TEXTURE_2D, s->tex2); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  glGenFramebuffers(1, &s->fbo); D;
  glGenQueries(1, &s->query); D;
  glGenBuffers(GLsizei(std::size(s->vbo)), s->vbo); D;
  fp32_fillc_begin(&s->fp32_fillc);
  fp32_colour_begin(&s->fp32_colour, s->rgb_tex);
  s->slice_table = slice_table_new();
  s->idle.f = nullptr;
  cancel_begin(&s->cancel, nullptr, nullptr);
  s->begun = true;
}

void render_end(render *s) {
  if (!s->begun) return;
  // Before what the search touches goes.
  render_search_end(s);
  render_set_workers(s, nullptr);
  render_options_end(&s->options);
  stopwatch_delete(s->render_time);
  s->render_time = nullptr;
  stopwatch_delete(s->orbit_wait);
  s->orbit_wait = nullptr;
  glDeleteTextures(1, &s->rgb_tex); D;
  glDeleteTextures(1, &s->tex); D;
  glDeleteTextures(1, &s->tex2); D;
  glDeleteFramebuffers(1, &s->fbo); D;
  glDeleteQueries(1, &s->query); D;
  share_queries_end(&s->share_query);
  glDeleteBuffers(GLsizei(std::size(s->vbo)), s->vbo); D;
  for (buffer_store &b : s->vbo_store) buffer_store_end(&b);
  fp32_fillc_end(&s->fp32_fillc);
  fp32_colour_end(&s->fp32_colour);
  if (s->previewing) preview_end(&s->preview);
  s->previewing = false;
  if (s->fpxx_made) {
    fpxx_approx_numbers_end(&s->fpxx_approx);
    fpxx_step_end(&s->fpxx_step);
    s->fpxx_made = false;
  }
  render_passes_end(&s->passes);
  if (s->refs) ref_set_delete(s->refs);
  s->refs = nullptr;
  if (s->blobs) blob_set_delete(s->blobs);
  s->blobs = nullptr;
  if (s->slice_table) slice_table_delete(s->slice_table);
  s->slice_table = nullptr;
  s->begun = false;
}

render *render_new() {
  render *s = new render();
  render_begin(s);
  return s;
}

void render_delete(render *s) {
  if (!s) return;
  render_end(s);
  delete s;
}

int render_pass(const render *s) { return s->pass; }

render_stats render_measure(render *s) {
  render_stats m{};
  m.result = image_result(s->options.width, s->options.height, &m.iterations, &m.exterior,
                          &m.interior, &m.glitch);
  return m;
}

void render_fpxx_make(render *s) {
  if (s->fpxx_made) return;
  // The orbit, table and series serve every context's passes; the first reference search
  // starts the orbit before the passes are built.
  fpxx_approx_numbers_begin(&s->fpxx_approx);
  fpxx_step_begin(&s->fpxx_step, &s->passes.fpxx.step);
  s->fpxx_step.stop = &s->cancel;
  s->fpxx_made = true;
}

void render_passes_make(render *s, render_method_t method) {
  if (s->passes.made[method]) return;
  render_passes_begin(&s->passes, method, s->fpxx_scaled);
  if (method == render_method_fpxx) render_fpxx_make(s);
}

void render_set_workers(render *s, struct workers *w) {
  // Every worker releases what it made: wait for those still starting.
  if (s->workers) workers_count(s->workers);
  if (s->workers && !s->worker.empty()) {
    // Vertex arrays belong to the context that made them: each worker releases its own.
    workers_run(s->workers, [s](int k) {
      if (k == 0) return;
      render_worker_end(&s->worker[size_t(k - 1)]);
    });
  }
  s->workers = w;
  s->worker.clear();  // sized when a render starts the workers
}

void render_leave_workers(render *s) {
  // Those still starting use the render's records.
  if (s->workers) workers_count(s->workers);
  s->workers = nullptr;
  s->worker.clear();
}

bool render_reshape(render *s, int new_width, int new_height, int new_slice,
                    long long *bytes_allocated) {
  if (new_width == s->options.width && new_height == s->options.height &&
      new_slice == s->options.slice)
    return false;
  long long bytes = 0;
  if (!render_size_fits(new_width, new_height, new_slice, DE, &bytes)) {
    log_message(LOG_FATAL, "--size is too big for my tiny GLsizei, try increasing --slice\n");
    assert(!"vbo_bytes > 0 && \"--size is too big for my tiny GLsizei, try increasing --slice\"");
    return false;
  }
  if (bytes_allocated) *bytes_allocated = bytes;
  // The driver sizes the storage once before the first render, which then asks again
  // for the same size: making it anew would only cost time.
  if (new_width == s->storage_width && new_height == s->storage_height &&
      new_slice == s->storage_slice)
    return true;
  s->storage_width = new_width;
  s->storage_height = new_height;
  s->storage_slice = new_slice;
  // Made when a render starts: start-up alone needs none of it, and the point buffers
  // then take only what the render's method needs.
  s->storage_textures = false;
  s->storage_point_bytes = 0;
  s->storage_step_bytes = 0;
  return true;
}

namespace {

// The contexts that step shares of a cycle at the same time, each into its own chunk.
int step_contexts(const render *s) { return s->workers ? workers_wanted(s->workers) : 1; }

// Gives the buffers and textures up again (zero-sized), so that a render refused for
// want of memory holds none of it.
void render_storage_release(render *s) {
  for (size_t k = 0; k < std::size(s->vbo); ++k) buffer_store_set(&s->vbo_store[k], s->vbo[k], 0);
  const unsigned units[] = {texture_unit_rgb, texture_unit_ida, texture_unit_fill};
  for (unsigned unit : units) {
    glActiveTexture(GL_TEXTURE0 + unit); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 0, 0, 0, GL_RGBA, GL_FLOAT, nullptr); D;
  }
  s->storage_point_bytes = 0;
  s->storage_step_bytes = 0;
  s->storage_textures = false;
  opengl_take_out_of_memory();
}

// What a software renderer needs beyond the image's storage, in address space: its
// programs, the workers' contexts and their threads. Below that it fails inside the
// driver, beyond any error this program could read.
long long render_driver_headroom(const render *s) {
  return (256LL << 20) + (long long)step_contexts(s) * (48LL << 20);
}

}  // namespace

GLuint render_step_chunk(const render *s, GLsizei stride) {
  return GLuint(s->storage_step_bytes / stride) / GLuint(step_contexts(s));
}

const char *render_storage_make(render *s, render_method_t method) {
  int width = s->storage_width, height = s->storage_height, slice = s->storage_slice;
  int need = render_point_bytes(method, DE);
  // An error already pending is not this allocation's.
  opengl_take_out_of_memory();
  GLsizei points = GLsizei((long long)(width >> slice) * (height >> slice));  // render_size_fits checked it
  bool mapped = true;
  if (need > s->storage_point_bytes) {
    mapped = buffer_store_set(&s->vbo_store[0], s->vbo[0], GLsizeiptr(points) * need);
    s->storage_point_bytes = need;
  }
  // The stepped points of a cycle pass through vbo[1], a chunk for each context: at 4K in
  // double precision that spares 400 MB, and at 1280x720 a perturbed view's 90 MB. The
  // chunks bound the shares of a slice's first cycle, each of which waits for the
  // software renderer's rasteriser: sixteen bytes a point keep them few (1280x720:
  // chunks of 4096 points took the default view 115 -> 150 ms; of one first-cycle share,
  // the 1e-10 fp64 view 225 -> 299 ms).
  const long long chunks = (long long)step_contexts(s) * std::min(points, 4096);
  const long long step_records = std::max<long long>(points * 16LL / need, chunks);
  const GLsizei step_bytes = GLsizei(step_records * need);
  if (step_bytes > s->storage_step_bytes) {
    mapped = buffer_store_set(&s->vbo_store[1], s->vbo[1], step_bytes) && mapped;
    s->storage_step_bytes = step_bytes;
  }
  if (!s->storage_textures) {
    glActiveTexture(GL_TEXTURE0 + texture_unit_rgb); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); D;
    glActiveTexture(GL_TEXTURE0 + texture_unit_ida); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr); D;
    glActiveTexture(GL_TEXTURE0 + texture_unit_fill); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width >> slice, height >> slice, 0, GL_RGBA,
                 GL_FLOAT, nullptr); D;
    s->storage_textures = true;
  }
  const char *failure = nullptr;
  if (!mapped || opengl_take_out_of_memory()) {
    failure = "OpenGL has no memory for its buffers and textures";
  } else if (context_is_software()) {
    long long left = vram_address_space_left();
    debug_message("address space left beside the image's storage: %lld MB\n", left >> 20);
    if (left >= 0 && left < render_driver_headroom(s))
      failure = "the address space limit leaves the renderer too little beside the image's "
                "buffers and textures";
  }
  if (failure) render_storage_release(s);
  return failure;
}

void render_set_step_budget(render *s, double seconds) { s->step_budget = seconds; }

void render_set_preview(render *s, bool on) {
  if (on == s->previewing) return;
  if (on)
    preview_begin(&s->preview);
  else
    preview_end(&s->preview);
  s->previewing = on;
}

render_report render_do(render *s, render_options *o, const render_hooks *hooks) {
  s->report.ended = false;
  if (s->state == render_state_aborted)
    s->state = s->idle.f ? render_state_running : render_state_pass_end;
  for (;;) {
    render_calculate(s, o, hooks);
    if (s->state == render_state_aborted || s->state == render_state_timed_out ||
        s->state == render_state_failed)
      break;
    // A pass's end colours the image itself: a direct method's once the image's figures
    // are read (the read would wait for the colouring), a perturbation pass's once it is
    // the last (only a window shows the others).
    if (s->state != render_state_pass_end || (WINDOW && o->method == render_method_fpxx))
      render_display(s, o, hooks);
    if (!render_pass_end(s, o, hooks)) break;
  }
  // Programs are kept and used again: once one of the engine's failed, no image it draws
  // can be trusted.
  if (!s->report.failure && shader_build_failures() != s->shader_failures) {
    s->report.failure = "a shader program did not build";
    s->report.failure_kind = render_failure_program;
  }
  // A verdict on an image that could not be read back is none.
  if (s->report.failure && s->state != render_state_aborted) {
    s->state = render_state_failed;
    s->report.ended = false;
  }
  s->report.status = s->state == render_state_aborted  ? render_aborted
                     : s->state == render_state_failed ? render_failed
                                                       : render_complete;
  return s->report;
}

double render_progress(const render *s) {
  if (!s->idle.f) return 1.0;
  // A slice not yet started has nothing of its own estimate to show.
  double current = s->idle.f == fpX_start ? 0.0 : completion_progress(&s->completion);
  return (s->slice_n + current) / double(1 << (2 * s->options.slice));
}

void render_calculate(render *s, render_options *o, const render_hooks *hooks) {
  cancel_begin(&s->cancel, hooks->interrupted, hooks->data);
  if (render_update_options(s, o)) {
    stopwatch_reset(s->render_time);
    debug_message("render_calculate() reset time %f\n", stopwatch_elapsed(s->render_time));
    if (s->refs) ref_set_delete(s->refs);
    s->refs = nullptr;
    render_start(s, o);
    if (s->previewing) render_show(s, o, hooks);
  }
  bool more = s->idle.f != nullptr;
  while (more) {
    cancel_reset(&s->cancel);
    s->idle.f(s);
    more = s->idle.f != nullptr;
    if (s->show_now && more) render_display(s, o, hooks);
    s->show_now = false;
    render_poll_t r = hooks->poll(hooks->data);
    if (r == render_poll_abort) {
      s->state = render_state_aborted;
      break;
    }
    if (r == render_poll_timeout) {
      s->state = render_state_timed_out;
      render_display(s, o, hooks);
      render_timed_out(s, o);
      break;
    }
    if (r == render_poll_display) {
      render_display(s, o, hooks);
      if (!more) more = render_pass_end(s, o, hooks);
    }
  }
}

namespace {

// Exact comparison; a number that is not a number (a fresh state) equals nothing.
bool same_number(const mpfr_t a, const mpfr_t b) { return mpfr_equal_p(a, b) != 0; }

}  // namespace

bool render_update_options(render *s, const render_options *o) {
  bool restart = o->method != s->options.method || o->bla != s->options.bla ||
                 o->width != s->options.width ||
                 o->height != s->options.height ||
                 !same_number(o->centerx, s->options.centerx) ||
                 !same_number(o->centery, s->options.centery) ||
                 !same_number(o->radius, s->options.radius);
  bool reshaped = render_reshape(s, o->width, o->height, o->slice, nullptr);
  restart = restart || reshaped || s->spoiled;
  render_options_copy(&s->options, o);
  return restart;
}


namespace {

// The workers make their contexts, and ready their passes for the method of `o`, while
// this thread goes on. No more workers than the largest cycle of the render has shares
// for: a small render does not wake them all.
void workers_start_for(render *s, const render_options *o) {
  if (!s->workers) return;
  if (s->worker.size() < size_t(workers_wanted(s->workers) - 1))
    s->worker.resize(size_t(workers_wanted(s->workers) - 1), render_worker{});
  const render_method_t method = o->method;
  const double er2 = s->escaperadius2;
  const bool scaled = method == render_method_fpxx && fpxx_view_scale(o->radius) != 0;
  const long long points = (long long)(o->width >> o->slice) * (o->height >> o->slice);
  const int least = method == render_method_fpxx ? render_fpxx_least_share
                                                 : render_direct_least_share;
  const int useful = int(std::min<long long>(INT_MAX, std::max<long long>(1, points / least)));
  const int swidth = o->width >> o->slice, sheight = o->height >> o->slice;
  workers_start(s->workers, useful, [s, method, scaled, er2, swidth, sheight](int k) {
    render_worker_warm(s, k, method, scaled, er2, swidth, sheight);
  });
}

}  // namespace

void render_prepare_workers(render *s, const render_options *o) {
  if (!s->workers) return;
  long long bytes = 0;
  render_size_fits(o->width, o->height, o->slice, DE, &bytes);
  const long long left = vram_address_space_left();
  // Twice what the storage and the driver take: a limit near them is left to the render.
  if (left >= 0 && left < 2 * (bytes + render_driver_headroom(s))) return;
  workers_start_for(s, o);
}

void render_start(render *s, const render_options *o) {
  render_options_copy(&s->options, o);
  s->report = render_report{};
  // The first reference is searched for while the storage, the workers and the passes
  // are made, and the fill pass drawn.
  render_search_end(s);
  if (o->method == render_method_fpxx && !s->refs) render_search_begin(s);
  // The storage first: an image that cannot have it is refused before the workers and
  // their contexts take memory of their own. Remaking it for a new size loses the colour
  // image: keep its picture first.
  if (s->previewing) preview_keep(&s->preview, s->fp32_colour.fbo);
  if (const char *failure = render_storage_make(s, o->method)) {
    render_search_end(s);
    s->report.failure = failure;
    s->state = render_state_failed;
    s->idle.f = nullptr;
    return;
  }
  s->fpxx_scaled = o->method == render_method_fpxx && fpxx_view_scale(o->radius) != 0;
  workers_start_for(s, o);
  render_passes_make(s, o->method);
  // The driver makes the image's last colouring while the workers make their contexts,
  // not after the passes (default view 99 -> 83 ms).
  fp32_colour_warm(&s->fp32_colour, fp32_colour_switches(true, &o->colours, o->show_glitches));
  s->pass = 0;
  s->slice_n = 0;
  s->fpxx_approx.unmapped = false;
  s->state = render_state_running;
  s->orbit_wait->elapsed = 0;
  s->show_now = false;
  s->spoiled = false;
  if (!s->previewing || !preview_draw(&s->preview, s->fp32_colour.fbo, o->width, o->height,
                                      o->centerx, o->centery, o->radius,
                                      o->colours.interior))
    fp32_colour_clear(&s->fp32_colour, o->width, o->height, o->colours.interior);
  if (s->previewing)
    preview_record(&s->preview, o->centerx, o->centery, o->radius, o->width, o->height);
  s->idle.f = fpX_start;
  debug_message("render_start()\n");
  log_message(LOG_INFO, "pass: %d\n", s->pass + 1);
}

std::vector<float> render_get_ida(render *s) {
  return image_read_ida(s->options.width, s->options.height);
}

void render_read_rgb(render *s, unsigned char *rgb) {
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_rgb); D;
  glBindTexture(GL_TEXTURE_2D, s->rgb_tex); D;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); D;
  glPixelStorei(GL_PACK_ALIGNMENT, 1); D;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb); D;
  glPixelStorei(GL_PACK_ALIGNMENT, alignment); D;
}

std::vector<unsigned char> render_get_rgb(render *s) {
  std::vector<unsigned char> rgb(size_t(s->options.width) * size_t(s->options.height) * 3);
  render_read_rgb(s, rgb.data());
  return rgb;
}
