#pragma once
// Single precision: compaction of the live set, keeping the points not yet escaped.

#include "gl_types.h"

struct fp32_unescaped {
  GLuint program;
  GLint cne0, zdz0;
  GLuint vao;
};

extern const char *const fp32_unescaped_varyings[2];

void fp32_unescaped_begin(fp32_unescaped *s);
void fp32_unescaped_end(fp32_unescaped *s);
void fp32_unescaped_start(fp32_unescaped *s, GLuint vbo);
void fp32_unescaped_do(fp32_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query);
