#pragma once
// Fill pass: one coordinate record per pixel of a slice, drawn into the slice-size fill
// texture, where the passes that start the points read them (fill_record.glsl); clears
// the ida texture at a render's start.

#include "platform/gl_types.h"

struct fp32_fillc {
  GLuint program;
  GLint aspect, slice_offset, ida0;
  GLint p;
  GLuint vao;
  GLuint vbo;  // the quad
};

void fp32_fillc_begin(fp32_fillc *s);
void fp32_fillc_end(fp32_fillc *s);
struct fp32_fillc_desc {
  GLuint fbo;       // the shared framebuffer
  GLuint ida_tex;   // cleared on the first slice of the first pass
  GLuint fill_tex;  // out: one coordinate record per pixel of the slice, row by row
  int width, height, pass, slice;
  int slicex, slicey;  // the slice's offset in the image
};

// The pass in two halves, for work between them: the draw, which the driver may go on
// with on threads of its own, and the wait for it, after which every context may read
// the records. The shared framebuffer stays bound to the fill texture until the wait,
// which gives it back the ida texture.
void fp32_fillc_draw(fp32_fillc *s, const fp32_fillc_desc *d);
void fp32_fillc_read(const fp32_fillc_desc *d);
