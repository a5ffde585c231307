#pragma once
// Double precision: compaction of the live set, keeping the points not yet escaped.

#include "gl_types.h"

struct fp64_unescaped {
  GLuint program;
  GLint cne0, zdz0;
  GLuint vao;
};

extern const char *const fp64_unescaped_varyings[2];

void fp64_unescaped_begin(fp64_unescaped *s);
void fp64_unescaped_end(fp64_unescaped *s);
void fp64_unescaped_start(fp64_unescaped *s, GLuint vbo);
void fp64_unescaped_do(fp64_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query);
