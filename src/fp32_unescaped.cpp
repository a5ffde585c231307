/*
 * Copies the point records that its geometry shader lets through from the buffer given at start to
 * the buffer given per call, and reports how many were captured.
 */
#include <GL/glew.h>

#include "fp32_unescaped.h"

#include "fp32_step.h"
#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

const char *const fp32_unescaped_varyings[2] = {"cne", "zdz"};

void fp32_unescaped_begin(fp32_unescaped *s) {
  // The geometry stage can emit nothing for a point, which a vertex shader alone cannot do, so the
  // output may be shorter than the input.
  s->program = compile_program_tf("fp32_unescaped", fp32_unescaped_vert, fp32_unescaped_geom,
                                  nullptr, 2, fp32_unescaped_varyings);
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fp32_unescaped_end(fp32_unescaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void fp32_unescaped_start(fp32_unescaped *s, GLuint vbo) {
  debug_message("VBO unescaped: %d -> ?\n", vbo);
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  // Reads the same 32 or 24 byte records as the step pass, so both can work on the same buffers.
  fp32_point_attributes(s->cne0, s->zdz0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

void fp32_unescaped_do(fp32_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  *unescaped = shader_capture_points(query, vbo, active_count);
  debug_message("VBO unescaped: ? -> %d\n", vbo);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
}
