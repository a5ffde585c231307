#pragma once
// Single precision: coordinate records of a slice to fresh point records.

#include "gl_types.h"
#include <mpfr.h>

struct fp32_init {
  GLuint program;
  GLint radius;
  GLint center;
  GLint c;
  GLuint vao;
};

extern const char *const fp32_init_varyings[2];

void fp32_init_begin(fp32_init *s);
void fp32_init_end(fp32_init *s);
// Reads width * height coordinate records from vbo[1], writes point records to vbo[0].
void fp32_init_do(fp32_init *s, GLuint *active_count, const GLuint *vbo, GLuint query, int width,
                  int height, const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
