#pragma once
// Single precision: points that escaped in the last step drawn into the ida texture.

#include "gl_types.h"
#include <mpfr.h>

struct fp32_escaped {
  GLuint program;
  GLint center, radius, aspect, loger2, pxs;
  GLint cne0, zdz0;
  GLuint vao;
  GLuint query;  // counts the points drawn
};

void fp32_escaped_begin(fp32_escaped *s);
void fp32_escaped_end(fp32_escaped *s);
void fp32_escaped_start(fp32_escaped *s, GLuint tex, GLuint fbo, GLuint vbo, double escaperadius2,
                        int width, int height, const mpfr_t centerx0, const mpfr_t centery0,
                        const mpfr_t radius0);
// The caller keeps the framebuffer bound with a viewport over the whole ida texture.
// With `count`, returns the number of points drawn (those that escaped), else 0.
GLuint fp32_escaped_do(fp32_escaped *s, GLuint active_count, bool count = false);
