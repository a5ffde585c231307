#pragma once
// Fill pass: one coordinate record per pixel of a slice, read from a slice-size
// texture straight into a buffer object; clears the ida texture at a render's start.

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
  GLuint coords;    // out: one coordinate record per pixel of the slice
  GLuint fbo;       // the shared framebuffer
  GLuint ida_tex;   // cleared on the first slice of the first pass
  GLuint fill_tex;  // slice-size source of the records
  int width, height, pass, slice;
  int slicex, slicey;  // the slice's offset in the image
};

void fp32_fillc_do(fp32_fillc *s, const fp32_fillc_desc *d);
// The same in two halves, for work on the processor between them: the draw, which the
// driver may go on with on threads of its own, and the read of the records, which waits
// for it. The shared framebuffer stays bound to the fill texture until the read.
void fp32_fillc_draw(fp32_fillc *s, const fp32_fillc_desc *d);
void fp32_fillc_read(const fp32_fillc_desc *d);
