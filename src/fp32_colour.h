#pragma once
// Colouring: the ida texture to the colour image, and the colour image into the window.

#include "gl_types.h"

struct fp32_colour {
  GLuint program;  // "fp32_colour"
  GLint ida0, slice_number, slice_coords, update, update2, errs, thickness, slicing;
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
void fp32_colour_do(fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, bool update2, GLuint errs, float thickness, int slice,
                    int slice_n);
// Fills the colour image with the interior colour.
void fp32_colour_clear(fp32_colour *s, int width, int height);
