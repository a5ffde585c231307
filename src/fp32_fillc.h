#pragma once
// Fill pass: one coordinate record per pixel of a slice, read from a slice-size
// texture straight into a buffer object; clears the ida texture at a render's start.

#include "gl_types.h"

struct fp32_fillc {
  GLuint program;
  GLint aspect, slice_offset, ida0;
  GLint p;
  GLuint vao;
  GLuint vbo;  // the quad
};

void fp32_fillc_begin(fp32_fillc *s);
void fp32_fillc_end(fp32_fillc *s);
void fp32_fillc_do(fp32_fillc *s, GLuint vbo, GLuint fbo, GLuint tex, GLuint tex2, int width,
                   int height, int pass, int slice, int slicex, int slicey);
