/*
 * Turns the coordinate records in vbo[1] into point records in vbo[0] by running a vertex shader
 * over them and capturing its outputs, so nothing is drawn and the records stay on the GPU.
 */
#include <GL/glew.h>

#include "fp32_init.h"

#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

const char *const fp32_init_varyings[2] = {"cne", "zdz"};

void fp32_init_begin(fp32_init *s) {
  s->program = compile_program_tf("fp32_init", fp32_init_vert, nullptr, nullptr, 2,
                                  fp32_init_varyings);
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->c = glGetAttribLocation(s->program, "c"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fp32_init_end(fp32_init *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void fp32_init_do(fp32_init *s, GLuint *active_count, const GLuint *vbo, GLuint query, int width,
                  int height, const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius) {
  debug_message("VBO init: %d -> %d\n", vbo[1], vbo[0]);
  *active_count = GLuint(width) * GLuint(height);
  glEnable(GL_RASTERIZER_DISCARD); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo[1]); D;
  glUseProgram(s->program); D;
  // The view's multiprecision values are rounded to double and then to float, so this pass
  // resolves only what a float can hold.
  glUniform1f(s->radius, float(mpfr_get_d(radius, MPFR_RNDN))); D;
  glUniform2f(s->center, float(mpfr_get_d(centerx, MPFR_RNDN)),
              float(mpfr_get_d(centery, MPFR_RNDN))); D;
  // The attribute takes whichever buffer is bound to GL_ARRAY_BUFFER at this call, so vbo[1] must
  // be bound first. Stride 0 means tightly packed, here 16 bytes per record.
  glVertexAttribPointer(s->c, 4, GL_FLOAT, GL_FALSE, 0, nullptr); D;
  glEnableVertexAttribArray(s->c); D;
  *active_count = shader_capture_points(query, vbo[0], *active_count);
  glUseProgram(0); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
}
