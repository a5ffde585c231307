#pragma once
// Single precision: up to FP32_STEP_ITERS iterations of every live point.

#include "gl_types.h"

struct fp32_step {
  GLuint program;
  GLint er2;
  GLint cne0, zdz0;
  GLuint vao;
};

extern const char *const fp32_step_varyings[2];

void fp32_step_begin(fp32_step *s);
void fp32_step_end(fp32_step *s);
void fp32_step_start(fp32_step *s, GLuint vbo, double escaperadius2);
void fp32_step_do(fp32_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Declares the cne/zdz point record of the single-precision passes on the bound vao.
void fp32_point_attributes(GLint cne0, GLint zdz0);
