#pragma once
// The render engine as its callers see it: make one, size its storage, render views.

#include <vector>

#include "render/render_options.h"

struct render;

enum render_result {
  render_complete = 0,
  render_aborted = 1,
  render_failed = 2,  // no image could be made: the report says why
};

// Why a render failed.
enum render_failure_t {
  render_failure_image_memory = 0,  // a smaller image, or tiles, may do
  render_failure_orbit_memory = 1,  // the reference orbit does not fit
  render_failure_program = 2,       // a shader program did not build (the log says which)
};

// The caller's answer between two steps of a render: go on, refresh the display first,
// stop (the view changed or the window closed; a later render_do goes on) or end with
// what is done (out of time).
enum render_poll_t {
  render_poll_continue = 0,
  render_poll_display = 1,
  render_poll_abort = 2,
  render_poll_timeout = 3,
};

// The caller's part in a render (the shell's poll loop): asked between steps, and told
// after each display of the colour image (a window swaps its buffers then, a screenshot is
// taken then).
struct render_hooks {
  render_poll_t (*poll)(void *data);
  void (*shown)(void *data);
  void *data;
  // Asked every few hundredths of a second by the long processor-side work inside a step
  // (the period and nucleus search, waiting for the reference orbit and table): true
  // gives it up, the step returns at once and `poll` decides what follows. On the thread
  // that calls render_do. None: the work runs to its end.
  bool (*interrupted)(void *data);
};

// The statistics of an image (image_result's figures) and its verdict.
struct render_stats {
  result_t result;
  double iterations, exterior, interior, glitch;
};

// What render_do reports. A render that reached its verdict in this call (`ended`: done,
// or out of time) gives the verdict and the statistics its result line and metadata show;
// the verdict can say more than the image alone: a view too deep ends "deep" whatever its
// pixels.
struct render_report {
  render_result status;
  bool ended;
  render_method_t method;
  render_stats stats;
  int passes;    // the perturbation passes the result line counts; 0 for direct iteration
  int refcount;  // the references the image was made with; 0 for direct iteration
  const char *failure;  // with render_failed: what went wrong
  render_failure_t failure_kind;
};

// Graphics memory of an image (buffers and textures, in bytes) and whether its buffer
// size fits a GLsizei. Needs no OpenGL, so sizes can be refused before any is made.
bool render_size_fits(int width, int height, int slice, bool de, long long *bytes);

// A render engine with its programs built; render_delete releases it.
render *render_new();
void render_delete(render *s);
struct workers;
// Hands the render its workers (none: one, the main context); their passes are made
// when a render first needs them and released when the workers change or the render ends.
void render_set_workers(render *s, struct workers *w);
// At exit: the render forgets its workers without each one releasing what it made in its
// own context. Deleting the contexts then releases it (shared objects with the last one),
// at once and without another job for them.
void render_leave_workers(render *s);
// (Re)makes the storage for a size and slicing level that differ from those of the
// render last started; `bytes_allocated` (may be null) receives the memory estimate.
bool render_reshape(render *s, int new_width, int new_height, int new_slice,
                    long long *bytes_allocated);
// Starts the workers a render of `o` would start, ahead of it: they make their contexts
// and compile its passes while this thread goes on with the rest of start-up. Only where
// the address space leaves room for them beside the image's storage, which a render
// otherwise makes first (so that an image refused for memory starts no workers at all).
void render_prepare_workers(render *s, const render_options *o);
// Renders the view of `o` (a changed view starts over), step by step, until it is done or
// the hooks stop it.
render_report render_do(render *s, render_options *o, const render_hooks *hooks);
// Renders of a new view begin with the picture last shown, moved and scaled to the new
// view, and show it at once, then each coarser image of the first pass as it completes.
// The final image is the same either way.
void render_set_preview(render *s, bool on);
// Cycles are split into shares that take about `seconds` at most, and a cycle is given up
// as soon as the render's interruption hook asks for it (the render then starts over):
// the window is answered within about that time (+inf: cycles run whole). The image
// of a render that runs to its end is the same either way.
void render_set_step_budget(render *s, double seconds);
// The perturbation pass the last render ended on (0 for the first reference).
int render_pass(const render *s);
// The statistics of the image as it is now (a screenshot's, in the middle of a render).
render_stats render_measure(render *s);
// How far the pass in progress is, from 0 to 1: the slices done and the progress
// estimate of the current one.
double render_progress(const render *s);

// Read-back of the image as last drawn: the ida texture (four floats a pixel) and the
// colour image (RGB bytes), both bottom row first. render_read_rgb fills the caller's
// width * height * 3 bytes (a saved image's buffer); render_get_rgb returns a copy.
std::vector<float> render_get_ida(render *s);
void render_read_rgb(render *s, unsigned char *rgb);
std::vector<unsigned char> render_get_rgb(render *s);
