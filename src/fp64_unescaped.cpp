/*
 * Compacts double-precision point records: the geometry shader decides which points pass, and the
 * captured ones land in the output buffer with their number in *unescaped.
 */
#include <GL/glew.h>

#include "fp64_unescaped.h"

#include "fp64_step.h"
#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

const char *const fp64_unescaped_varyings[2] = {"cne", "zdz"};

void fp64_unescaped_begin(fp64_unescaped *s) {
  s->program = compile_program_tf("fp64_unescaped", fp64_unescaped_vert, fp64_unescaped_geom,
                                  nullptr, 2, fp64_unescaped_varyings);
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fp64_unescaped_end(fp64_unescaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void fp64_unescaped_start(fp64_unescaped *s, GLuint vbo) {
  debug_message("VBO unescaped: %d -> ?\n", vbo);
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  // The vertex array remembers this input buffer for the later draws, so start must run again
  // whenever the input moves to another buffer.
  fp64_point_attributes(s->cne0, s->zdz0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

void fp64_unescaped_do(fp64_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  // Only the captured records are wanted. The setting belongs to the whole context, so it is
  // switched off again below; left on, it would suppress later draws to the framebuffer.
  glEnable(GL_RASTERIZER_DISCARD); D;
  *unescaped = shader_capture_points(query, vbo, active_count);
  debug_message("VBO unescaped: ? -> %d\n", vbo);
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  glDisable(GL_RASTERIZER_DISCARD); D;
}
