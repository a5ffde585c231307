#pragma once
// The direct passes (init, step, unescaped, escaped) of both hardware precisions: one
// implementation, the precision a parameter. fp32_* and fp64_* pick the precision.

#include <mpfr.h>

#include "platform/gl_types.h"

// What differs between the single- and double-precision passes.
struct direct_precision {
  const char *name;  // program name prefix, "fp32" or "fp64"
  const char *glsl;  // types and constants put in front of every stage of its programs
  void (*uniform1)(GLint location, double x);
  void (*uniform2)(GLint location, double x, double y);
  // Declares a vertex attribute of `size` reals at `offset` bytes in records of `stride`.
  void (*attribute)(GLint index, GLint size, GLsizei stride, int offset);
  int real_bytes;
  bool needs_fp64;  // only built and used in a 4.1 context
};

extern const direct_precision direct_fp32;
extern const direct_precision direct_fp64;

// Declares the cne/zdz point record of the passes on the bound vertex array.
void direct_point_attributes(const direct_precision *p, GLint cne0, GLint zdz0);

struct direct_init {
  const direct_precision *precision;
  GLuint program;
  GLint radius;
  GLint center;
  GLint fill, fill_width;
  GLuint vao;  // no attributes: the records are read from the fill texture
  bool warm;   // drawn in this context already
};

// The coordinate records are read from the fill texture, which the caller binds on
// texture_unit_fill of the context that runs the pass.
struct direct_init_desc {
  GLuint points;  // out: point records
  GLuint query;
  int width, height;  // the slice's
  const mpfr_t *centerx, *centery, *radius;
};

void direct_init_begin(direct_init *s, const direct_precision *p);
void direct_init_end(direct_init *s);
// Returns how many point records were written.
GLuint direct_init_do(direct_init *s, const direct_init_desc *d);
// Records [first, first + count) of the same, in place; `stride`: bytes a point record.
// Every point is kept, so contexts given disjoint ranges write disjoint parts.
GLuint direct_init_range(direct_init *s, const direct_init_desc *d, GLuint first, GLuint count,
                         GLsizei stride);
// A software renderer makes a program's code at its first draw in each context: one
// point drawn from a fill texture and into a buffer of its own, with the uniform values
// of `d` (whose size is the slice's), the first time only, spares that wait to the first
// slice's init. Leaves no texture bound on texture_unit_fill.
void direct_init_warm(direct_init *s, const direct_init_desc *d);

struct direct_step {
  const direct_precision *precision;
  GLuint program;
  GLint er2;
  GLint cne0, zdz0;
  GLuint vao;
};

void direct_step_begin(direct_step *s, const direct_precision *p);
void direct_step_end(direct_step *s);
void direct_step_start(direct_step *s, GLuint vbo, double escaperadius2);
// Steps `count` points from the buffer given at the start into `vbo`; returns how many.
GLuint direct_step_do(direct_step *s, GLuint count, GLuint vbo, GLuint query);

struct direct_unescaped {
  const direct_precision *precision;
  GLuint program;
  GLint cne0, zdz0;
  GLuint vao;
};

void direct_unescaped_begin(direct_unescaped *s, const direct_precision *p);
void direct_unescaped_end(direct_unescaped *s);
void direct_unescaped_start(direct_unescaped *s, GLuint vbo);
// Keeps the live ones of `count` points in `vbo`; returns how many.
GLuint direct_unescaped_do(direct_unescaped *s, GLuint count, GLuint vbo, GLuint query);

struct direct_escaped {
  const direct_precision *precision;
  GLuint program;
  GLint center, radius, aspect, loger2, pxs;
  GLint cne0, zdz0;
  GLuint vao;
  GLuint query;  // counts the points drawn
  // Where the context can store to images from the vertex stage, escaped points are
  // written there instead of drawn, and counted by `counter`, an atomic counter buffer.
  bool store;
  GLint half_size, ida;
  GLuint counter;
  GLuint drawn;  // the points drawn since the last finish, where they are drawn
};

struct direct_escaped_desc {
  GLuint ida_tex;  // drawn into
  GLuint fbo;
  GLuint points;  // read from
  double escaperadius2;
  int width, height;
  const mpfr_t *centerx, *centery, *radius;
};

void direct_escaped_begin(direct_escaped *s, const direct_precision *p);
void direct_escaped_end(direct_escaped *s);
void direct_escaped_start(direct_escaped *s, const direct_escaped_desc *d);
// The caller keeps the framebuffer bound with a viewport over the whole ida texture.
// With `count`, returns the number of points drawn (those that escaped), else 0.
GLuint direct_escaped_do(direct_escaped *s, GLuint active_count, bool count = false);
// Writes the escaped ones of points [first, first + count) of the source into the ida
// texture. The texture is up to date for every reader of this context only after
// direct_escaped_finish, which returns how many escaped since the last finish.
void direct_escaped_range(direct_escaped *s, GLuint first, GLuint count);
GLuint direct_escaped_finish(direct_escaped *s);

// Each precision's passes by name: fpNN_init (coordinate records of a slice to fresh point
// records), fpNN_step (up to FPNN_STEP_ITERS iterations of every live point), fpNN_unescaped
// (compaction of the live set, keeping the points not yet escaped) and fpNN_escaped (points
// that escaped in the last step drawn into the ida texture).
void fp32_init_begin(direct_init *s);
void fp32_step_begin(direct_step *s);
void fp32_unescaped_begin(direct_unescaped *s);
void fp32_escaped_begin(direct_escaped *s);
void fp64_init_begin(direct_init *s);
void fp64_step_begin(direct_step *s);
void fp64_unescaped_begin(direct_unescaped *s);
void fp64_escaped_begin(direct_escaped *s);
