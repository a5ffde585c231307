#pragma once
// Perturbation: points that escaped in the last step drawn into the ida texture, with
// their glitch count in the fourth channel.

#include <mpfr.h>

#include "platform/gl_types.h"

struct fpxx_escaped {
  GLuint program;
  GLint center, radius, aspect, loger2, pxs;
  GLint cne0, zdz0, err0, cyc0;
  GLuint vao;
  GLuint query;  // primitives generated: a query name keeps the kind it was first used for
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
// The caller keeps the framebuffer bound with a viewport over the whole ida texture.
void fpxx_escaped_do(fpxx_escaped *s, GLuint active_count);
// fpxx_escaped_do that also returns how many points it drew; the rest of the points left
// out of the live set were found interior.
GLuint fpxx_escaped_count(fpxx_escaped *s, GLuint active_count);
// Draws the escaped ones of points [first, first + count) of the source, counted by
// `query` (primitives generated), whose result the caller reads when it needs it.
void fpxx_escaped_range(fpxx_escaped *s, GLuint first, GLuint count, GLuint query);
