#pragma once
// Colouring: the ida texture to the colour image, and the colour image into the window.

#include "platform/gl_types.h"
#include "render/palette.h"

struct fp32_colour {
  GLuint program;  // "fp32_colour"
  GLint ida0, slice_number, slice_coords, update, update2, errs, thickness, slicing;
  GLint palette, palette_on, palette_scale, palette_offset, interior_colour;
  GLuint palette_tex;
  const struct palette *uploaded;  // the gradient palette_tex holds
  GLint pt;
  GLuint vao;
  GLuint program2;  // "fp32_colour2"
  GLint rgb2;
  GLint pt2;
  GLuint vao2;
  GLuint vbo;  // the quad of both programs
  GLuint fbo;  // rgb_tex attached
};

void fp32_colour_begin(fp32_colour *s, GLuint rgb_tex);
void fp32_colour_end(fp32_colour *s);
struct fp32_colour_desc {
  int win_width, win_height, width, height;
  bool update;   // the render has stopped (complete or timed out)
  bool update2;  // a later perturbation pass, or complete
  bool errs;     // show glitches
  float thickness;
  int slice, slice_n;
  const palette_settings *colours;
};

void fp32_colour_do(fp32_colour *s, const fp32_colour_desc *d);
// Draws the colour image into the window, scaled to it.
void fp32_colour_show(fp32_colour *s, int win_width, int win_height, int width, int height);
// Fills the colour image with the interior colour.
void fp32_colour_clear(fp32_colour *s, int width, int height, const float interior[3]);
