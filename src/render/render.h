#pragma once
// The render engine as its callers see it: make one, size its storage, render views.

#include <vector>

#include "render/render_options.h"

struct render;
struct poll;

enum render_result {
  render_complete = 0,
  render_aborted = 1,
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
// (Re)makes the storage for a size and slicing level that differ from those of the
// render last started; `bytes_allocated` (may be null) receives the memory estimate.
bool render_reshape(render *s, int new_width, int new_height, int new_slice,
                    long long *bytes_allocated);
render_result render_do(render *s, render_options *o, poll *poll);
// The perturbation pass the last render ended on (0 for the first reference).
int render_pass(const render *s);
// The statistics of the image as the render measured them for its result line
// (image_result's figures, and the verdict the line gave, which can say more than the
// image alone: a view too deep ends "deep" whatever its pixels); `valid` is false until
// a render has ended.
struct render_stats {
  bool valid;
  result_t result;
  double iterations, exterior, interior, glitch;
};
render_stats render_image_stats(const render *s);
// How far the pass in progress is, from 0 to 1: the slices done and the progress
// estimate of the current one.
double render_progress(const render *s);

// Read-back of the image as last drawn: the ida texture (four floats a pixel) and the
// colour image (RGB bytes), both bottom row first.
std::vector<float> render_get_ida(render *s);
std::vector<unsigned char> render_get_rgb(render *s);
