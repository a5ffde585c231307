#pragma once
// Double precision: coordinate records of a slice to fresh point records.

#include "gl_types.h"
#include <mpfr.h>

struct fp64_init {
  GLuint program;
  GLint radius;
  GLint center;
  GLint c;
  GLuint vao;
};

extern const char *const fp64_init_varyings[2];

void fp64_init_begin(fp64_init *s);
void fp64_init_end(fp64_init *s);
// Reads width * height coordinate records from vbo[1], writes point records to vbo[0].
void fp64_init_do(fp64_init *s, GLuint *active_count, const GLuint *vbo, GLuint query, int width,
                  int height, const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
