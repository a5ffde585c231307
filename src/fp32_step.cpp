/*
 * Advances the live points on the GPU by feeding one buffer of point records through a vertex
 * shader and capturing the results in another. The start call fixes the input buffer and the
 * escape limit in the vertex array and the program, so a step call names only the output. The
 * record layout declared here also serves the compaction pass.
 */
#include <GL/glew.h>

#include "fp32_step.h"

#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

const char *const fp32_step_varyings[2] = {"cne", "zdz"};

void fp32_point_attributes(GLint cne0, GLint zdz0) {
  // cne takes bytes 0 to 15 and zdz follows at 16: with DE that makes 16 + 16 = 32 bytes, without
  // it 16 + 8 = 24.
  GLsizei stride = DE ? 32 : 24;
  glEnableVertexAttribArray(cne0); D;
  glEnableVertexAttribArray(zdz0); D;
  glVertexAttribPointer(cne0, 4, GL_FLOAT, GL_FALSE, stride, (const void *)0); D;
  glVertexAttribPointer(zdz0, DE ? 4 : 2, GL_FLOAT, GL_FALSE, stride, (const void *)16); D;
}

void fp32_step_begin(fp32_step *s) {
  s->program = compile_program_tf("fp32_step", fp32_step_vert, nullptr, nullptr, 2,
                                  fp32_step_varyings);
  s->er2 = glGetUniformLocation(s->program, "er2"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fp32_step_end(fp32_step *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void fp32_step_start(fp32_step *s, GLuint vbo, double escaperadius2) {
  debug_message("VBO step: %d -> ?\n", vbo);
  glUseProgram(s->program); D;
  glUniform1f(s->er2, float(escaperadius2)); D;
  glUseProgram(0); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fp32_point_attributes(s->cne0, s->zdz0);
  // Unbinding leaves the vertex array intact, since each attribute keeps the buffer that was bound
  // when its pointer was set.
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

void fp32_step_do(fp32_step *s, GLuint *active_count, GLuint vbo, GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  *active_count = shader_capture_points(query, vbo, *active_count);
  debug_message("VBO step: ? -> %d\n", vbo);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
}
