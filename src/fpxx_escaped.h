#pragma once
// Perturbation: points that escaped in the last step drawn into the ida texture, with
// their glitch count in the fourth channel.

#include <mpfr.h>

#include "gl_types.h"

struct fpxx_escaped {
  GLuint program;
  GLint center, radius, aspect, loger2, pxs;
  GLint cne0, zdz0, err0;
  GLuint vao;
};

void fpxx_escaped_begin(fpxx_escaped *s);
void fpxx_escaped_end(fpxx_escaped *s);
void fpxx_escaped_start(fpxx_escaped *s, GLuint tex, GLuint fbo, GLuint vbo, double escaperadius2,
                        int width, int height, const mpfr_t centerx0, const mpfr_t centery0,
                        const mpfr_t radius0, const mpfr_t refx, const mpfr_t refy);
// The caller keeps the framebuffer bound with a viewport over the whole ida texture.
void fpxx_escaped_do(fpxx_escaped *s, GLuint active_count);
