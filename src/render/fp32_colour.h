#pragma once
// Colouring: the ida texture to the colour image, and the colour image into the window.

#include "platform/gl_types.h"
#include "render/palette.h"

// One build of the colouring program, with its locations.
struct fp32_colour_program {
  GLuint program;
  GLint ida0, slice_number, slice_coords, update, update2, thickness, slicing;
  GLint palette, palette_scale, palette_offset, interior_colour;
  GLint pt;
  GLuint vao;
};

// The builds of "fp32_colour", by their switches (or'ed): `whole`, for an image whose every
// pixel is computed, shows each as it is and spares every pixel the search by which a
// partial image shows a pixel not yet computed in the first sweep over the slices as its
// block's nearest computed one; `palette` colours by a gradient; `errs` shows glitches.
// A software renderer runs both sides of a branch, so what a render does not show is
// left out of its build: without the last two, the pass takes half the time.
enum fp32_colour_switch_t {
  fp32_colour_whole = 1,
  fp32_colour_palette = 2,
  fp32_colour_errs = 4,
  fp32_colour_variants = 8,  // builds in all
};

struct fp32_colour {
  fp32_colour_program variant[fp32_colour_variants];  // each made when first used
  GLuint palette_tex;
  const struct palette *uploaded;  // the gradient palette_tex holds
  GLuint program2;  // "fp32_colour2"
  GLint rgb2;
  GLint pt2;
  GLuint vao2;
  GLuint vbo;  // the quad of every program
  GLuint fbo;  // rgb_tex attached
  GLuint warm_tex, warm_fbo;  // a pixel of rgb_tex's format, for fp32_colour_warm
  bool warm[fp32_colour_variants];
};

void fp32_colour_begin(fp32_colour *s, GLuint rgb_tex);
void fp32_colour_end(fp32_colour *s);
// The build with `switches`, made now if it is not yet.
const fp32_colour_program *fp32_colour_variant(fp32_colour *s, int switches);
struct fp32_colour_desc {
  int win_width, win_height, width, height;
  bool update;   // the render has stopped (complete or timed out)
  bool update2;  // a later perturbation pass, or complete
  bool errs;     // show glitches
  float thickness;
  int slice, slice_n;
  const palette_settings *colours;
};

// The switches of the build that colours an image: `whole` once every pixel is its own.
int fp32_colour_switches(bool whole, const palette_settings *colours, bool errs);
// Builds the variant with `switches` and draws it once into a pixel of its own, so the
// driver's code for it is there before the image's colouring waits for it.
void fp32_colour_warm(fp32_colour *s, int switches);
void fp32_colour_do(fp32_colour *s, const fp32_colour_desc *d);
// Draws the colour image into the window, scaled to it.
void fp32_colour_show(fp32_colour *s, int win_width, int win_height, int width, int height);
// Fills the colour image with the interior colour.
void fp32_colour_clear(fp32_colour *s, int width, int height, const float interior[3]);
