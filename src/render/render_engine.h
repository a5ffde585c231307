#pragma once
// The render engine's state and steps, for the engine's own modules and for tests that
// look inside a render; the rest of the program sees only render.h.

#include "render/render.h"

#include "platform/buffer_store.h"
#include "platform/gl_types.h"

#include "render/completion.h"
#include "render/fp32_colour.h"
#include "direct/direct.h"
#include "render/fp32_fillc.h"
#include "render/preview.h"
#include "perturb/fpxx_approx.h"
#include "perturb/fpxx_escaped.h"
#include "perturb/fpxx_init.h"
#include "perturb/fpxx_step.h"
#include "perturb/fpxx_unescaped.h"
#include "platform/shader.h"
#include "perturb/cancel.h"

struct stopwatch;
struct slice_table;
struct ref_set;
struct blob_set;

struct workers;
struct fpxx_search;

// The direct passes of one precision as one context holds them.
struct direct_passes {
  direct_init init;  // every context's: a slice's init pass is split among them
  direct_step step;
  direct_unescaped unescaped;
  direct_escaped escaped;
};

// The perturbation passes as one context holds them. The orbit, table and series are the
// main context's (the render's fpxx_step and fpxx_approx), read by every context.
struct fpxx_passes {
  struct fpxx_init init;
  fpxx_step_pass step;
  struct fpxx_unescaped unescaped;
  struct fpxx_escaped escaped;
};

// The passes of one context, the main one's or a worker's, alike: each method's built when
// a render first needs them, and released in the context that built them.
struct render_passes {
  bool made[3];  // by method
  direct_passes fp32, fp64;
  fpxx_passes fpxx;
};

// Builds a context's passes of `method`, once.
// The perturbation step pass is built for views below a double's range with `scaled`.
void render_passes_begin(render_passes *p, render_method_t method, bool scaled);
void render_passes_end(render_passes *p);
// The direct passes of `method` (single or double precision) in `p`.
direct_passes *render_direct_passes(render_passes *p, render_method_t method);

// Query names of one context for the counts of its shares of a cycle, read after its
// last share; a name keeps the kind it was first used for. Made as the shares need them.
// The perturbation escaped pass counts its own draws.
struct share_queries {
  std::vector<GLuint> written;  // transform feedback primitives written
};

// What a render worker other than the first holds in its own context.
struct render_worker {
  bool begun;
  render_passes passes;
  unsigned long cycle_started;  // the perturbation cycle its step uniforms are for
  GLuint query;
  share_queries share_query;
  GLuint fbo;  // the ida texture, for the escaped pass
  unsigned long slice_started;  // the slice its passes are set up for (render's slice_serial)
};

// Points [first, first + count) of the point buffers.
struct render_range {
  GLuint first, count;
};

// What one worker's share of a cycle leaves: its live points, compacted from `first` on.
struct share_result {
  GLuint first, unescaped, escaped, left;
};

// The next step of a render; none when there is nothing left to do.
struct idlefunc_t {
  void (*f)(render *s);
};

// Where a render stands. A render that was abandoned (aborted) goes on where it stopped
// when it is asked for again with the same options.
enum render_state_t {
  render_state_running = 0,  // steps of a pass left
  render_state_pass_end,     // a pass has computed its last slice; its verdict is due
  render_state_complete,
  render_state_timed_out,
  render_state_aborted,
  render_state_failed,  // the render could not get the memory it needs
};

struct render {
  bool begun;
  render_state_t state;
  render_options options;  // the options of the render in progress
  idlefunc_t idle;
  double escaperadius2;
  GLuint rgb_tex;  // unit 0
  GLuint tex;      // unit 1, ida texture
  GLuint tex2;     // unit 2, fill texture
  GLuint fbo;
  GLuint query;
  share_queries share_query;  // the main context's
  // Point records, and the cycles' chunks of stepped points.
  GLuint vbo[2];
  buffer_store vbo_store[2];  // their data, where the process maps it for the driver
  GLuint active_count;
  struct fp32_fillc fp32_fillc;
  struct fp32_colour fp32_colour;
  render_passes passes;  // the main context's
  bool fpxx_scaled;  // this render's perturbation step passes are for a view below a double's range
  bool fpxx_made;  // fpxx_approx and fpxx_step are begun (before any of the passes)
  struct fpxx_approx fpxx_approx;
  struct fpxx_step fpxx_step;  // the orbit and table, for every context's step pass
  // The first reference search of the render in progress, on a thread of its own from the
  // render's start; none once the render has taken its result. Until then the search
  // alone touches fpxx_step (it starts the orbit's ahead thread).
  fpxx_search *search;
  int pass;
  ref_set *refs;
  blob_set *blobs;
  struct completion completion;
  fpxx_view view;  // perturbation: what the first reference search found about the view
  int storage_width, storage_height, storage_slice;  // what the buffers and textures are for
  bool storage_textures;    // the textures are made for that size
  int storage_point_bytes;  // bytes a point that vbo[0] has room for; 0: none yet
  GLsizei storage_step_bytes;  // vbo[1]'s size (the cycles step through it in chunks)
  struct stopwatch *render_time;
  // Of the render in progress: the main thread waiting for the reference orbit and table
  // to grow and uploading them, while the workers wait too.
  struct stopwatch *orbit_wait;
  struct slice_table *slice_table;
  int slice_n;
  GLuint interior_found;  // points of this slice found on an attracting cycle
  // Perturbation: the least count of the slice's live points when the first of them had
  // escaped, at that check (the progress test's own unit, the cycle, is not one of
  // iterations there); -1 before.
  double escape_count;
  struct workers *workers;  // borrowed; none: the main context does all the work
  std::vector<render_worker> worker;  // workers 1.., each used only on its own thread
  unsigned long slice_serial;          // counts the slices started, for the workers
  std::vector<render_range> live;     // where the live points of the slice are, in order
  unsigned long cycle_serial;          // counts the perturbation cycles, for the workers
  std::vector<shader_uniform> step_uniforms;  // of the main step program, this cycle
  std::vector<shader_uniform> init_uniforms;  // of the main init program, this slice
  render_report report;  // of the render, its verdict measured once when it ends
  int shader_failures;   // programs that had failed to build when the engine was made
  // A new view starts from the picture last shown, moved and scaled to it, and is shown
  // at once and after each level of refinement of its first pass (interactive use).
  bool previewing;
  struct preview preview;
  bool show_now;  // a level of refinement is complete: show it before the next step
  // Longest a share of a cycle should take, in seconds; +inf: as the workers need. With a
  // budget a cycle is given up when the user steers (spoiled: the render starts over).
  double step_budget;
  bool spoiled;
  // A share of the last cycle, as measured: its points and the seconds it took a worker.
  double share_points, share_seconds;
  // Asked by the long work of a step (the hooks' `interrupted`); reset before every step.
  // A step that gave up leaves `idle` so that running it again resumes or repeats it.
  struct cancel cancel;
};

// A slice in which no point has escaped after this many cycles ends; its live points
// count as interior. Without the bound a view wholly inside the set would never end.
constexpr int render_no_escape_cycles = 64;
// A perturbation slice the progress test would end goes on until its live points are at
// twice the count they had when points began to escape, for at most this many cycles.
constexpr int render_fpxx_most_cycles = 4096;

// Below this many points a share of a cycle costs more to hand out and to synchronise
// than to compute: a direct method's points are cheap, a perturbed one's dear.
constexpr int render_direct_least_share = 8192;
// Where a cycle's points are dear, a share of this many seconds' work still pays.
constexpr double render_least_share_seconds = 1e-3;
constexpr int render_fpxx_least_share = 1024;
// Late in a deep view a cycle has few live points left, each of them dear: shares this
// small still pay there and keep every worker that is awake busy.
constexpr int render_fpxx_least_cycle_share = 64;

// The engine in caller storage (render_new and render_delete wrap these).
void render_begin(render *s);
void render_end(render *s);
// Builds the programs of a method's passes in the main context, once; a run builds only
// those it renders with.
void render_passes_make(render *s, render_method_t method);
// Begins the perturbation's orbit, table and series state, once; render_passes_make does
// too.
void render_fpxx_make(render *s);
// Bytes a point takes in the point buffers for a method.
int render_point_bytes(render_method_t method, bool de);
// Makes the storage render_reshape asked for, with point buffers wide enough for `method`.
// Null when it is all there, else why not (nothing of it is then kept).
const char *render_storage_make(render *s, render_method_t method);
// Records of `stride` bytes that each context's chunk of vbo[1] holds in a cycle: context
// k steps its shares into records [k n, (k + 1) n).
GLuint render_step_chunk(const render *s, GLsizei stride);

// Worker k's passes for `method` (`scaled`: the perturbation step pass for a view below a
// double's range), made in its own context and warmed up for slices of `swidth` x
// `sheight`; and their release, run on the worker's own thread.
void render_worker_warm(render *s, int k, render_method_t method, bool scaled,
                        double escaperadius2, int swidth, int sheight);
void render_worker_end(render_worker *w);
// Releases a context's share queries, in that context.
void share_queries_end(share_queries *q);

// Runs the steps of the render until none is left or the hooks stop it.
void render_calculate(render *s, render_options *o, const render_hooks *hooks);
bool render_update_options(render *s, const render_options *o);
// The verdict of a render that ran out of time, with what it has computed so far.
void render_timed_out(render *s, const render_options *o);
// Colours the image into the window and shows it.
void render_display(render *s, render_options *o, const render_hooks *hooks);
// Shows the colour image as it is, without colouring the ida texture into it first.
void render_show(render *s, const render_options *o, const render_hooks *hooks);
// After the last slice of a pass: starts another perturbation pass when a reference for
// the glitched pixels is found (and returns true), or reports the verdict and completes.
bool render_pass_end(render *s, render_options *o, const render_hooks *hooks);
void render_start(render *s, const render_options *o);
void render_cont(render *s);
// After a cycle of a slice's passes: feed the progress test (`live` points, `escaped` of
// them in this cycle) and go on with `cycle`, or end the slice when the test says so or
// nothing has escaped within `no_escape_cycles`; `u` points stay in the live set.
void render_cycle_end(render *s, void (*cycle)(render *s), GLuint u, int live, GLuint escaped,
                      int no_escape_cycles);
void render_next_slice(render *s);
void fpX_start(render *s);
void fp32_start(render *s);
void fp32_pingpong(render *s);
void fp64_start(render *s);
void fp64_pingpong(render *s);
// The slice start and cycle of the perturbation method.
void fpxx_start(render *s);
void fpxx_pingpong(render *s);
// Starts the first reference search for the view of s->options on a thread of its own
// (any search before it given up); fpxx_start takes its result.
void render_search_begin(render *s);
// Gives up the search under way, if any, with the orbit it started: the render no longer
// wants it. The thread is joined: it touches nothing afterwards.
void render_search_end(render *s);
// Sets up a context's perturbation unescaped and escaped passes for the slice, the escaped
// one drawing through `fbo` (of the calling context) with the view and the current reference.
void render_fpxx_passes_start(render *s, fpxx_passes *p, GLuint fbo);
// The perturbation init pass of a slice, split among the workers where every point of
// it is computed; without `records` only its uniform values, for a fresh first cycle
// that starts every point of the slice itself.
void render_fpxx_init(render *s, const fpxx_init_desc *d, bool records);
// A perturbation cycle over the slice's live points, split among the workers.
void render_fpxx_cycle(render *s, int no_escape_cycles);
