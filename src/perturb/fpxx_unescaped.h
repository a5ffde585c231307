#pragma once
// Perturbation: compaction of the live set, keeping the points not yet escaped.

#include "platform/gl_types.h"

struct fpxx_unescaped {
  GLuint program;
  GLint cne0, zdz0, err0, cyc0;
  GLuint vao;
};

extern const char *const fpxx_unescaped_varyings[5];

void fpxx_unescaped_begin(fpxx_unescaped *s);
void fpxx_unescaped_end(fpxx_unescaped *s);
void fpxx_unescaped_start(fpxx_unescaped *s, GLuint vbo);
void fpxx_unescaped_do(fpxx_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query);
