#pragma once
// Perturbation: points that escaped in the last step written into the ida texture, with
// their glitch count in the fourth channel.

#include <mpfr.h>

#include <cstddef>
#include <vector>

#include "platform/gl_types.h"

// One of the pass's programs, with its locations and its vertex array over the source.
struct fpxx_escaped_program {
  GLuint program;
  GLint center, radius, aspect, loger2, pxs;
  GLint cne0, zdz0, err0, cyc0;
  GLuint vao;
};

// Escaped points are drawn as points (`drawn`), each draw counted by one of `queries`
// (primitives generated; a query name keeps the kind it was first used for), or, where
// the context can store to images from the vertex stage, the points of larger draws are
// written straight into the ida texture (`stored`, program 0 where it cannot), each draw
// counted by one of the `slots` atomic counters of `counters`. Both write the same
// texels. One count each draw since the counts were last read; `was_stored` says which.
struct fpxx_escaped {
  fpxx_escaped_program drawn, stored;
  GLint half_size, ida;  // of the stored program
  GLuint counters;
  size_t slots;
  std::vector<GLuint> queries;
  std::vector<bool> was_stored;
};

void fpxx_escaped_begin(fpxx_escaped *s);
void fpxx_escaped_end(fpxx_escaped *s);
struct fpxx_escaped_desc {
  GLuint ida_tex;  // attached to the framebuffer as the target
  GLuint fbo;
  GLuint points;   // the source records
  double escaperadius2;
  int width, height;
  const mpfr_t *centerx, *centery, *radius;
  const mpfr_t *refx, *refy;
};

void fpxx_escaped_start(fpxx_escaped *s, const fpxx_escaped_desc *d);
// Writes the escaped ones of points [first, first + count) of the source into the ida
// texture, counted as draw `j` since the counts were last read; the caller keeps the
// framebuffer bound with a viewport over the whole ida texture. Counts are read after
// the context's last draw: each read waits for the software renderer's rasteriser.
void fpxx_escaped_range(fpxx_escaped *s, GLuint first, GLuint count, size_t j);
// The points that draws 0 to n - 1 wrote, into escaped[0..n), read and made ready for
// the next draws; the ida texture is up to date for every reader of this context only
// after this.
void fpxx_escaped_counts(fpxx_escaped *s, size_t n, GLuint *escaped);
