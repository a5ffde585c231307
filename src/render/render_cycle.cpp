// Slices and their cycles, each cycle split among the workers' contexts.
#include <GL/glew.h>

#include "render/render_engine.h"

#include <atomic>
#include <chrono>
#include <cmath>

#include "platform/shader.h"
#include "platform/stopwatch.h"
#include "render/slice.h"
#include "platform/utility.h"
#include "render/workers.h"
#include "platform/logging.h"

namespace {

// The passes and the query object of context k: the main context's (0) or worker k's.
render_passes *context_passes(render *s, int k) {
  return k == 0 ? &s->passes : &s->worker[size_t(k - 1)].passes;
}

GLuint context_query(const render *s, int k) {
  return k == 0 ? s->query : s->worker[size_t(k - 1)].query;
}

share_queries *context_share_queries(render *s, int k) {
  return k == 0 ? &s->share_query : &s->worker[size_t(k - 1)].share_query;
}

// Binds the fill texture, where the passes that start a slice's points read their
// coordinate records, in the calling context: texture units are each context's own, and
// a texture the main context made anew is seen as it now is only once bound again.
void bind_fill(const render *s) {
  glActiveTexture(GL_TEXTURE0 + texture_unit_fill); D;
  glBindTexture(GL_TEXTURE_2D, s->tex2); D;
}

// The direct method's cycle of the render's precision.
void (*direct_cycle(const render *s))(render *) {
  return s->options.method == render_method_fp64 ? fp64_pingpong : fp32_pingpong;
}

// The least count of a sample of the live points of a perturbation cycle, from their
// records in vbo[0]; -1 without any.
double live_count_floor(render *s) {
  GLuint total = 0;
  for (const render_range &r : s->live) total += r.count;
  if (total == 0) return -1;
  const size_t stride = size_t(fpxx_approx_record_doubles());
  const GLuint samples = std::min<GLuint>(total, 1024);
  // The workers' passes are finished; this context's may not be.
  glFinish();
  const double *mapped = static_cast<const double *>(s->vbo_store[0].data);
  if (!mapped) {
    glBindBuffer(GL_ARRAY_BUFFER, s->vbo[0]); D;
  }
  double least = INFINITY;
  size_t range = 0;
  GLuint before = 0;  // points in the ranges ahead of `range`
  for (GLuint k = 0; k < samples; ++k) {
    const GLuint at = GLuint((unsigned long long)k * total / samples);
    while (at - before >= s->live[range].count) before += s->live[range++].count;
    const size_t record = size_t(s->live[range].first) + (at - before);
    double n = 0;
    if (mapped) {
      n = mapped[record * stride + 2];
    } else {
      glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(record * stride + 2) * 8, 8, &n); D;
    }
    least = std::fmin(least, n);
  }
  if (!mapped) {
    glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  }
  return least;
}

// Whether a perturbation slice that the progress test would end has gone far enough:
// its live points at twice the count they had when points began to escape. In iterations,
// that is what two quiet windows of growing length say of a direct slice. A cycle here
// may take points thousands of iterations along the reference in the table's jumps and
// the next only a few hundred, one by one: in the seahorse valley at 1e-15 the first
// escapes came in the first two cycles, and the slice ended with the image all interior.
bool fpxx_far_enough(render *s) {
  if (s->escape_count < 0 || s->completion.iterations >= render_fpxx_most_cycles) return true;
  const double least = live_count_floor(s);
  return least < 0 || least >= 2 * s->escape_count;
}

}  // namespace

void render_cycle_end(render *s, void (*cycle)(render *s), GLuint u, int live, GLuint escaped,
                      int no_escape_cycles) {
  const bool fpxx = s->options.method == render_method_fpxx;
  const bool checked = completion_update(&s->completion, live, int(escaped), 1, s->options.sharpness);
  if (checked && fpxx && s->escape_count < 0 && s->completion.escaped > 0 &&
      !completion_done(&s->completion))
    s->escape_count = live_count_floor(s);
  if (!checked) {
    s->idle.f = cycle;
  } else if (completion_done(&s->completion) && fpxx && !fpxx_far_enough(s)) {
    completion_hold(&s->completion);
    s->idle.f = cycle;
  } else if (completion_done(&s->completion)) {
    render_next_slice(s);
  } else if (s->completion.escaped == 0 && s->completion.iterations >= no_escape_cycles) {
    // Nothing escaped in all this time: what is still live counts as interior.
    render_next_slice(s);
  }
  s->active_count = u;
}

void render_next_slice(render *s) {
  s->slice_n += 1;
  s->idle.f = fpX_start;
  // 1, 4, 16, ... slices complete a grid of the first pass, each twice as fine as the last.
  if (s->pass == 0 && (s->slice_n & (s->slice_n - 1)) == 0 && (s->slice_n & 0x55555555))
    s->show_now = true;
  if (s->slice_n == 1 << (2 * s->options.slice)) {
    s->state = render_state_pass_end;
    s->idle.f = nullptr;
  }
}

void fpX_start(render *s) {
  debug_message("slice: %d\n", s->slice_n);
  switch (s->options.method) {
  case render_method_fp64:
    fp64_start(s);
    break;
  case render_method_fpxx:
    fpxx_start(s);
    break;
  default:
    fp32_start(s);
    break;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
}

namespace {

// Makes what worker k needs in its own context for a render of `method`.
void worker_begin(render_worker *w, render_method_t method, bool scaled) {
  if (!w->begun) {
    glGenQueries(1, &w->query); D;
    glGenFramebuffers(1, &w->fbo); D;
    w->begun = true;
  }
  render_passes_begin(&w->passes, method, scaled);
}

// Sets up one worker's cycle passes for the slice, drawing into `fbo` of its context.
void direct_passes_start(render *s, direct_passes *p, GLuint fbo) {
  const render_options &o = s->options;
  direct_step_start(&p->step, s->vbo[0], s->escaperadius2);
  direct_escaped_desc escaped = {s->tex,    fbo,        s->vbo[1],  s->escaperadius2, o.width,
                                 o.height, &o.centerx, &o.centery, &o.radius};
  direct_escaped_start(&p->escaped, &escaped);
  direct_unescaped_start(&p->unescaped, s->vbo[1]);
}

}  // namespace

// A software renderer compiles a program's code at its first draw in each context: one
// point drawn through each pass of the cycle, while the main context starts the render,
// spares the first cycle that wait. The point lies in the main cardioid, so it writes
// no pixel. Reads nothing of the render that the main thread may change meanwhile.
void render_worker_warm(render *s, int k, render_method_t method, bool scaled,
                        double escaperadius2, int swidth, int sheight) {
  render_worker &w = s->worker[size_t(k - 1)];
  worker_begin(&w, method, scaled);
  // A perturbation pass reads the orbit, which is not there yet.
  if (method == render_method_fpxx) return;
  direct_passes *p = render_direct_passes(&w.passes, method);
  const GLsizei stride = GLsizei(render_point_bytes(method, DE));
  std::vector<unsigned char> zero(size_t(stride), 0);
  GLuint scratch[2];
  glGenBuffers(2, scratch); D;
  for (GLuint b : scratch) {
    glBindBuffer(GL_ARRAY_BUFFER, b); D;
    glBufferData(GL_ARRAY_BUFFER, stride, zero.data(), GL_DYNAMIC_COPY); D;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  mpfr_t x, y, r;
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(x, 0, MPFR_RNDN);
  mpfr_set_d(y, 0, MPFR_RNDN);
  mpfr_set_d(r, 2, MPFR_RNDN);
  // The draws need a complete framebuffer, rasterizing or not: a context without a surface
  // has no default one, and the render's ida texture may not have its storage yet (nor
  // may a worker attach it while the main context makes that).
  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target); D;
  glBindTexture(GL_TEXTURE_2D, target); D;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr); D;
  glBindTexture(GL_TEXTURE_2D, 0); D;
  glGenFramebuffers(1, &fbo); D;
  direct_step_start(&p->step, scratch[0], escaperadius2);
  direct_escaped_desc escaped = {target, fbo, scratch[1], escaperadius2, 1, 1, &x, &y, &r};
  direct_escaped_start(&p->escaped, &escaped);
  direct_unescaped_start(&p->unescaped, scratch[1]);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  const direct_init_desc init = {scratch[0], w.query, swidth, sheight, &x, &y, &r};
  direct_init_warm(&p->init, &init);
  direct_step_do(&p->step, 1, scratch[1], w.query);
  direct_unescaped_do(&p->unescaped, 1, scratch[0], w.query);
  direct_escaped_range(&p->escaped, 0, 1);
  direct_escaped_finish(&p->escaped);
  mpfr_clear(x);
  mpfr_clear(y);
  mpfr_clear(r);
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  glDeleteFramebuffers(1, &fbo); D;
  glDeleteTextures(1, &target); D;
  glDeleteBuffers(2, scratch); D;
}

void share_queries_end(share_queries *q) {
  // Deleting no names is no error.
  glDeleteQueries(GLsizei(q->written.size()), q->written.data()); D;
  q->written.clear();
}

void render_worker_end(render_worker *rw) {
  if (!rw->begun) return;
  render_passes_end(&rw->passes);
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  glDeleteFramebuffers(1, &rw->fbo); D;
  glDeleteQueries(1, &rw->query); D;
  share_queries_end(&rw->share_query);
  *rw = render_worker{};
}

namespace {

direct_passes *worker_passes(render *s, int k);
int share_parts(render *s, GLuint total, int least_share, int per_worker);

// The init pass of a slice, split among the workers: every point is kept, in place, so
// the shares' records lie end to end.
GLuint direct_init_split(render *s, direct_passes *p, const direct_init_desc *d) {
  const GLuint n = GLuint(d->width) * GLuint(d->height);
  const int parts = share_parts(s, n, render_direct_least_share, 2);
  if (parts == 1) return direct_init_do(&p->init, d);
  const GLsizei stride = GLsizei(render_point_bytes(s->options.method, DE));
  std::atomic<int> next{0};
  std::atomic<GLuint> written{0};
  workers_run(s->workers, [&](int k) {
    direct_init_desc mine = *d;
    mine.query = context_query(s, k);
    direct_init *init = &worker_passes(s, k)->init;
    for (int i = next++; i < parts; i = next++) {
      int first = 0, count = 0;
      workers_share(int(n), i, parts, &first, &count);
      if (count > 0) written += direct_init_range(init, &mine, GLuint(first), GLuint(count), stride);
    }
  });
  return written;
}

void direct_start(render *s) {
  const render_options &o = s->options;
  direct_passes *p = render_direct_passes(&s->passes, o.method);
  int sx = 0, sy = 0;
  slice_table_coords(s->slice_table, o.slice, s->slice_n, &sx, &sy);
  const fp32_fillc_desc fill = {.fbo = s->fbo, .ida_tex = s->tex, .fill_tex = s->tex2,
                                .width = o.width, .height = o.height, .pass = s->pass,
                                .slice = o.slice, .slicex = sx, .slicey = sy};
  fp32_fillc_draw(&s->fp32_fillc, &fill);
  direct_init_desc init = {s->vbo[0], s->query, o.width >> o.slice, o.height >> o.slice,
                           &o.centerx, &o.centery, &o.radius};
  // While the fill pass runs: the records are there only once it has ended.
  direct_init_warm(&p->init, &init);
  bind_fill(s);
  fp32_fillc_read(&fill);
  // Each worker sets up its own passes when it first takes a share of this slice.
  s->slice_serial += 1;
  s->active_count = direct_init_split(s, p, &init);
  completion_start(&s->completion, int(s->active_count));
  s->interior_found = 0;
  s->live.assign(1, render_range{0, s->active_count});
  direct_passes_start(s, p, s->fbo);
  s->idle.f = direct_cycle(s);
}

// Context k's direct passes, made and set up for the current slice if they are not yet.
direct_passes *worker_passes(render *s, int k) {
  direct_passes *p = render_direct_passes(context_passes(s, k), s->options.method);
  if (k == 0) return p;
  render_worker &w = s->worker[size_t(k - 1)];
  worker_begin(&w, s->options.method, false);
  if (w.slice_started != s->slice_serial) {
    direct_passes_start(s, p, w.fbo);
    bind_fill(s);
    // Framebuffer and viewport are each context's own.
    glBindFramebuffer(GL_FRAMEBUFFER, w.fbo); D;
    glViewport(0, 0, s->options.width, s->options.height); D;
    w.slice_started = s->slice_serial;
  }
  return p;
}

// The step and unescaped passes of one cycle over the ranges `r` of live points: the
// stepped points go to vbo[1] from record `out` on and the live ones of them back to
// vbo[0], packed from the first range's start, counted by `query`, which the caller
// reads. The packed points never pass the end of the ranges, so workers given disjoint
// runs of ranges write disjoint parts of vbo[0]; each writes its own part of vbo[1].
// *total: the stepped points, for the escaped pass.
void share_step_deferred(render *s, GLsizei stride, GLuint step_program, GLuint step_vao,
                         GLuint unescaped_program, GLuint unescaped_vao, GLuint query,
                         const std::vector<render_range> &r, GLuint out, GLuint *total) {
  const GLuint start = r[0].first;
  *total = 0;
  for (const render_range &x : r) *total += x.count;
  glEnable(GL_RASTERIZER_DISCARD); D;
  glUseProgram(step_program); D;
  glBindVertexArray(step_vao); D;
  // One capture for all the ranges packs the stepped points, so the later passes each
  // draw once, and the next cycle finds one range where there were many.
  glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, s->vbo[1], GLintptr(out) * stride,
                    GLsizeiptr(*total) * stride); D;
  glBeginTransformFeedback(GL_POINTS); D;
  for (const render_range &x : r) {
    glDrawArrays(GL_POINTS, GLint(x.first), GLsizei(x.count)); D;
  }
  glEndTransformFeedback(); D;
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0); D;
  glUseProgram(unescaped_program); D;
  glBindVertexArray(unescaped_vao); D;
  shader_capture_range_deferred(query, s->vbo[0], out, *total, start, stride);
  glDisable(GL_RASTERIZER_DISCARD); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
}

// share_step_deferred with the count read at once: the share's live points.
share_result share_step(render *s, GLsizei stride, GLuint step_program, GLuint step_vao,
                        GLuint unescaped_program, GLuint unescaped_vao, GLuint query,
                        const std::vector<render_range> &r, GLuint out, GLuint *total) {
  share_step_deferred(s, stride, step_program, step_vao, unescaped_program, unescaped_vao,
                      query, r, out, total);
  GLuint kept = 0;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &kept); D;
  return share_result{r[0].first, kept, 0, *total - kept};
}

// One cycle of step, unescaped and escaped passes over the ranges `r` of live points, on
// context k, through its chunk of vbo[1].
share_result direct_share(render *s, int k, const std::vector<render_range> &r) {
  direct_passes *p = worker_passes(s, k);
  const GLsizei stride = GLsizei(render_point_bytes(s->options.method, DE));
  const GLuint out = GLuint(k) * render_step_chunk(s, stride);
  GLuint total = 0;
  share_result result = share_step(s, stride, p->step.program, p->step.vao, p->unescaped.program,
                                   p->unescaped.vao, context_query(s, k), r, out, &total);
  if (result.left != 0) {
    direct_escaped_range(&p->escaped, out, total);
    result.escaped = direct_escaped_finish(&p->escaped);
  }
  return result;
}

// Share k of `parts` of the live points, as ranges of the buffer: an even split of
// the points in buffer order.
std::vector<render_range> share_ranges(const std::vector<render_range> &live, GLuint total,
                                       int k, int parts) {
  int first = 0, count = 0;
  workers_share(int(total), k, parts, &first, &count);
  std::vector<render_range> r;
  GLuint skip = GLuint(first), want = GLuint(count);
  for (const render_range &x : live) {
    if (want == 0) break;
    if (skip >= x.count) {
      skip -= x.count;
      continue;
    }
    GLuint n = x.count - skip < want ? x.count - skip : want;
    r.push_back(render_range{x.first + skip, n});
    want -= n;
    skip = 0;
  }
  return r;
}

// The shares a cycle of `total` points is split into. Below `least_share` points a share
// costs more to hand out and to synchronise than to compute. Workers still starting take
// no share. Several shares a worker (`per_worker`), each taken by whichever worker is
// free next, even out shares of unequal cost and cores busy with other work.
int share_parts(render *s, GLuint total, int least_share, int per_worker) {
  const int ready = workers_ready(s->workers);
  return min(ready > 1 ? per_worker * ready : 1, max(1, int(total) / least_share));
}

// With a step budget: the shares a cycle needs so that none takes more than half the
// budget, from the shares measured in earlier cycles; at least `parts`. Only shares seen
// to be slow are made smaller: a share's fixed cost must not pass for its points' cost.
int budget_parts(const render *s, GLuint total, int parts) {
  if (!std::isfinite(s->step_budget) || !(s->share_seconds > 0.5 * s->step_budget)) return parts;
  const double points = s->share_points * 0.25 * s->step_budget / s->share_seconds;
  const double want = std::ceil(double(total) / std::fmax(points, 256.0));
  return want > parts ? int(want) : parts;
}

// A render whose cycle was given up: nothing more is computed until it starts over.
void render_given_up(render *) {}

// Runs a cycle over the live points split into `parts` shares among the workers:
// `share`(k, ranges, result) runs a share's passes on worker k and sets its result now or
// when `settle`(k) runs, after worker k's last share of the cycle. Every point's
// iteration is its own and lands on its own pixel, so the split changes no pixel. Keeps
// the live points' ranges in s->live, sets *sum to the sums of the shares and returns
// true. With a step budget the shares are small enough to end within it and the calling
// thread asks the cancel record after each of its own: raised, the workers take no more
// shares, the cycle is given up (false) and the render must start over.
template <typename share_fn, typename settle_fn>
bool split_cycle_run(render *s, GLuint total, int parts, const share_fn &share,
                     const settle_fn &settle, share_result *sum) {
  const bool budget = std::isfinite(s->step_budget);
  parts = budget_parts(s, total, parts);
  std::vector<share_result> results(size_t(parts), share_result{0, 0, 0, 0});
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  auto job = [&](int k) {
    for (int i = next++; i < parts && !stop; i = next++) {
      std::vector<render_range> r = share_ranges(s->live, total, i, parts);
      if (!r.empty()) share(k, r, &results[size_t(i)]);
      if (budget && k == 0 && cancel_raised(&s->cancel)) stop = true;
    }
    settle(k);
  };
  debug_message("cycle: %u points in %d shares\n", total, parts);
  const auto began = std::chrono::steady_clock::now();
  if (parts == 1)
    job(0);
  else
    workers_run(s->workers, job);
  if (stop) {
    s->spoiled = true;
    s->idle.f = render_given_up;
    return false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const int workers = min(workers_ready(s->workers), parts);
  s->share_points = double(total) / parts;
  s->share_seconds = seconds * workers / parts;
  *sum = share_result{0, 0, 0, 0};
  s->live.clear();
  for (const share_result &x : results) {
    if (x.unescaped) s->live.push_back(render_range{x.first, x.unescaped});
    sum->unescaped += x.unescaped;
    sum->escaped += x.escaped;
    sum->left += x.left;
  }
  return true;
}

// Ends a cycle whose shares summed to `sum`. Points leave the live set when they escape
// or when the step pass finds them on an attracting cycle. Those found interior still
// count as live for the progress test, as they would if they went on iterating.
void split_cycle_end(render *s, const share_result &sum, void (*cycle)(render *s),
                     int no_escape_cycles) {
  s->interior_found += sum.left - sum.escaped;
  int live = sum.unescaped != 0 ? int(sum.unescaped + s->interior_found) : 0;
  render_cycle_end(s, cycle, sum.unescaped, live, sum.escaped, no_escape_cycles);
}

// The least points of a direct cycle's share: fewer than render_direct_least_share where
// the last cycle found its points dear. The late cycles of a slice keep only the slow
// points, too few to split by count, which would leave one worker with all of them.
int direct_least_share(const render *s) {
  if (!(s->share_points > 0) || !(s->share_seconds > 0)) return render_direct_least_share;
  const double points = render_least_share_seconds * s->share_points / s->share_seconds;
  return int(std::fmax(256.0, std::fmin(points, double(render_direct_least_share))));
}

void direct_pingpong(render *s) {
  if (s->active_count == 0) {
    render_next_slice(s);
    return;
  }
  // No share is larger than a context's chunk of vbo[1].
  const GLuint chunk = render_step_chunk(s, GLsizei(render_point_bytes(s->options.method, DE)));
  const int parts = max(share_parts(s, s->active_count, direct_least_share(s), 2),
                        int((s->active_count + chunk - 1) / chunk));
  share_result sum;
  if (!split_cycle_run(
          s, s->active_count, parts,
          [s](int k, const std::vector<render_range> &r, share_result *out) {
            *out = direct_share(s, k, r);
          },
          [](int) {}, &sum))
    return;
  split_cycle_end(s, sum, direct_cycle(s), render_no_escape_cycles);
}

// Context k's perturbation passes, set up for the current slice and cycle if they are not
// yet: the orbit, the table and the uniform values are the main context's.
fpxx_passes *fpxx_worker_passes(render *s, int k) {
  if (k == 0) return &s->passes.fpxx;
  render_worker &w = s->worker[size_t(k - 1)];
  const bool scaled = s->fpxx_step.scale != 0;
  worker_begin(&w, render_method_fpxx, scaled);
  fpxx_passes *p = &w.passes.fpxx;
  if (w.slice_started != s->slice_serial) {
    // Another variant than the last: its uniform values are to be written anew.
    const GLuint last = p->step.program;
    if (fpxx_step_pass_use(&p->step, fpxx_step_variant_in_use(&s->fpxx_step)) != last)
      w.cycle_started = 0;
    const render_options &o = s->options;
    bind_fill(s);
    shader_uniforms_write(s->init_uniforms, p->init.program);
    shader_uniforms_write(s->init_uniforms, p->init.program_every);
    fpxx_step_pass_start(&p->step, s->vbo[0]);
    render_fpxx_passes_start(s, p, w.fbo);
    // Framebuffer and viewport are each context's own.
    glBindFramebuffer(GL_FRAMEBUFFER, w.fbo); D;
    glViewport(0, 0, o.width, o.height); D;
    w.slice_started = s->slice_serial;
  }
  if (w.cycle_started != s->cycle_serial) {
    shader_uniforms_write(s->step_uniforms,
                          fpxx_step_pass_use(&p->step, fpxx_step_variant_in_use(&s->fpxx_step)));
    fpxx_step_pass_bind(&s->fpxx_step);
    w.cycle_started = s->cycle_serial;
  }
  return p;
}

// A perturbation share issued on a context, its counts not read yet: the j-th of the
// context's shares in this cycle, counted by its j-th queries of each kind.
struct fpxx_pending {
  share_result *out;
  GLuint start, total;
};

// Issues a perturbation share on context k: its step, unescaped and escaped passes, the
// counts left for fpxx_settle. A read of a count waits for the software renderer's
// rasteriser threads, and the reads of many workers queue for them: read at once, two a
// share, they kept the workers waiting a quarter of their time on view g. A worker reads
// all of its counts after its last share of the cycle instead.
void fpxx_share(render *s, int k, const std::vector<render_range> &r,
                std::vector<fpxx_pending> *pending, share_result *out) {
  fpxx_passes *p = fpxx_worker_passes(s, k);
  share_queries *q = context_share_queries(s, k);
  const size_t j = pending->size();
  const GLuint written = shader_query_at(&q->written, j);
  const GLsizei stride = GLsizei(fpxx_approx_record_doubles() * 8);
  // The stepped points pass through this context's chunk of vbo[1].
  const GLuint chunk = GLuint(k) * render_step_chunk(s, stride);
  GLuint total = 0;
  share_step_deferred(s, stride, p->step.program, fpxx_step_pass_vao(&p->step, &s->fpxx_step),
                      p->unescaped.program, p->unescaped.vao, written, r, chunk, &total);
  fpxx_escaped_range(&p->escaped, chunk, total, j);
  // The live points are packed back into vbo[0] from the share's first range on.
  pending->push_back(fpxx_pending{out, r[0].first, total});
}

// Reads the counts of context k's shares issued in this cycle into their results.
void fpxx_settle(render *s, int k, std::vector<fpxx_pending> *pending) {
  if (pending->empty()) return;
  share_queries *q = context_share_queries(s, k);
  std::vector<GLuint> escaped(pending->size(), 0);
  fpxx_escaped_counts(&context_passes(s, k)->fpxx.escaped, escaped.size(), escaped.data());
  for (size_t j = 0; j < pending->size(); ++j) {
    const fpxx_pending &x = (*pending)[j];
    GLuint kept = 0;
    glGetQueryObjectuiv(q->written[j], GL_QUERY_RESULT, &kept); D;
    *x.out = share_result{x.start, kept, escaped[j], x.total - kept};
  }
  pending->clear();
}

}  // namespace

void render_fpxx_init(render *s, const fpxx_init_desc *d, bool records) {
  fpxx_init *main_init = &s->passes.fpxx.init;
  fpxx_init_start(main_init, d);
  shader_uniforms_read(main_init->program, &s->init_uniforms);
  const GLuint n = GLuint(d->width) * GLuint(d->height);
  if (!records) {
    // Every point of the slice, started by its first cycle.
    s->active_count = n;
    return;
  }
  // Later passes keep only the glitched pixels, wherever they are: one context packs them.
  const int parts = d->pass == 0 ? share_parts(s, n, render_direct_least_share, 2) : 1;
  if (parts == 1) {
    s->active_count = fpxx_init_range(main_init, d->pass, 0, n, d->points, d->query);
    return;
  }
  // The first pass keeps every point, in place: the shares' records lie end to end.
  std::atomic<int> next{0};
  std::atomic<GLuint> written{0};
  workers_run(s->workers, [&](int k) {
    for (int i = next++; i < parts; i = next++) {
      int first = 0, count = 0;
      workers_share(int(n), i, parts, &first, &count);
      if (count == 0) continue;
      fpxx_init *init = &fpxx_worker_passes(s, k)->init;
      written += fpxx_init_range(init, d->pass, GLuint(first), GLuint(count), d->points,
                                 context_query(s, k));
    }
  });
  s->active_count = written;
  // Back to this context's framebuffer, which the passes that follow draw through.
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
}

void render_fpxx_cycle(render *s, int no_escape_cycles) {
  if (s->active_count == 0) {
    render_next_slice(s);
    return;
  }
  // The orbit and the table grow ahead on a thread of their own; the workers wait here
  // only when the points catch up with it, and while they are uploaded.
  stopwatch_start(s->orbit_wait);
  const fpxx_prepared prepared = fpxx_step_prepare(&s->fpxx_step);
  stopwatch_stop(s->orbit_wait);
  // Given up to answer the poll loop: the cycle runs when asked again.
  if (prepared == fpxx_prepared_stopped) return;
  if (prepared == fpxx_prepared_no_memory) {
    // Without the orbit the points cannot go on, and an image with them uncoloured is
    // no image: the render ends there.
    log_message(LOG_ERROR, "out of memory for the reference orbit\n");
    s->live.clear();
    s->report.failure = "no memory for the reference orbit";
    s->report.failure_kind = render_failure_orbit_memory;
    s->state = render_state_failed;
    s->idle.f = nullptr;
    return;
  }
  // A fresh cycle's program starts its points as the init pass would have.
  if (s->fpxx_step.fresh) shader_uniforms_write(s->init_uniforms, s->passes.fpxx.step.program);
  // A point costs up to a pass's budget of iterations here, and neighbouring points
  // cost alike: far smaller shares pay, and more of them even out the slow parts.
  // No share is larger than a context's chunk of vbo[1].
  const GLuint chunk = render_step_chunk(s, GLsizei(fpxx_approx_record_doubles() * 8));
  const int parts = max(share_parts(s, s->active_count, render_fpxx_least_cycle_share, 8),
                        int((s->active_count + chunk - 1) / chunk));
  // Shares cut to a step budget are many: the workers need the uniform values then too.
  if (budget_parts(s, s->active_count, parts) > 1) {
    shader_uniforms_read(s->passes.fpxx.step.program, &s->step_uniforms);
    s->cycle_serial += 1;
  }
  // Each context's shares of this cycle, used only on that context's thread.
  std::vector<std::vector<fpxx_pending>> pending(s->worker.size() + 1);
  share_result sum;
  if (!split_cycle_run(
          s, s->active_count, parts,
          [s, &pending](int k, const std::vector<render_range> &r, share_result *out) {
            fpxx_share(s, k, r, &pending[size_t(k)], out);
          },
          [s, &pending](int k) { fpxx_settle(s, k, &pending[size_t(k)]); }, &sum))
    return;
  // The live points are in vbo[0] from here on.
  s->fpxx_step.fresh = false;
  split_cycle_end(s, sum, fpxx_pingpong, no_escape_cycles);
}

void fp32_start(render *s) { direct_start(s); }
void fp32_pingpong(render *s) { direct_pingpong(s); }
void fp64_start(render *s) { direct_start(s); }
void fp64_pingpong(render *s) { direct_pingpong(s); }
