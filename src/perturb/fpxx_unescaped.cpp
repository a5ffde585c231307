/*
 * Compacts a buffer of points on the GPU: a geometry shader passes on the points to keep,
 * transform feedback captures their five varyings in another buffer, and the number captured is
 * returned in `unescaped`. The vertex array holds the source and is set up by the start call, so
 * that must come before the pass itself; begin must precede both.
 */
#include <GL/glew.h>

#include "perturb/fpxx_unescaped.h"

#include "perturb/fpxx_step.h"
#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

const char *const fpxx_unescaped_varyings[5] = {"cne", "zdz", "err", "cyc", "cys"};

void fpxx_unescaped_begin(fpxx_unescaped *s) {
  s->program = compile_program_tf("fpxx_unescaped", fpxx_points_vert, fpxx_unescaped_geom,
                                  nullptr, 5, fpxx_unescaped_varyings);
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  s->err0 = glGetAttribLocation(s->program, "err0"); D;
  s->cyc0 = glGetAttribLocation(s->program, "cyc0"); D;
  glGenVertexArrays(1, &s->vao); D;
}

void fpxx_unescaped_end(fpxx_unescaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  s->program = 0;
  s->vao = 0;
}

void fpxx_unescaped_start(fpxx_unescaped *s, GLuint vbo) {
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fpxx_point_attributes(s->cne0, s->zdz0, s->err0, s->cyc0);
  // The vertex array remembers the buffer each attribute was set from, so unbinding here does not
  // lose the source.
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
  log_message(LOG_DEBUG, "VBO unescaped: %d -> ?\n", vbo);
}

void fpxx_unescaped_do(fpxx_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query) {
  glBindVertexArray(s->vao); D;
  glUseProgram(s->program); D;
  // Captured vertices are the whole output, so primitives are dropped before rasterisation and no
  // framebuffer is written.
  glEnable(GL_RASTERIZER_DISCARD); D;
  *unescaped = shader_capture_points(query, vbo, active_count);
  log_message(LOG_DEBUG, "unescaped active_count: %d -> %d\n", active_count, *unescaped);
  glDisable(GL_RASTERIZER_DISCARD); D;
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  log_message(LOG_DEBUG, "VBO unescaped: ? -> %d\n", vbo);
}
