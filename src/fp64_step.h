#pragma once
// Double precision: up to FP64_STEP_ITERS iterations of every live point.

#include "gl_types.h"

struct fp64_step {
  GLuint program;
  GLint er2;
  GLint cne0, zdz0;
  GLuint vao;
};

extern const char *const fp64_step_varyings[2];

void fp64_step_begin(fp64_step *s);
void fp64_step_end(fp64_step *s);
void fp64_step_start(fp64_step *s, GLuint vbo, double escaperadius2);
void fp64_step_do(fp64_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Declares the cne/zdz point record of the double-precision passes on the bound vao.
void fp64_point_attributes(GLint cne0, GLint zdz0);
