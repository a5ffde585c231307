/*
 * Draws double-precision point records as GL_POINTS into a texture. The start call attaches the
 * texture, loads the view uniforms and records the vertex layout; this state persists in the
 * framebuffer, program and vertex array, so a draw needs just a point count. The start call leaves
 * framebuffer 0 bound, so fbo must be bound again before drawing.
 */
#include <GL/glew.h>

#include "fp64_escaped.h"

#include <cmath>

#include "fp64_step.h"
#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

void fp64_escaped_begin(fp64_escaped *s) {
  s->program = compile_program("fp64_escaped", fp64_escaped_vert, fp64_escaped_geom,
                               fp64_escaped_frag);
  s->center = glGetUniformLocation(s->program, "center"); D;
  s->radius = glGetUniformLocation(s->program, "radius"); D;
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->loger2 = glGetUniformLocation(s->program, "loger2"); D;
  s->pxs = glGetUniformLocation(s->program, "pxs"); D;
  s->cne0 = glGetAttribLocation(s->program, "cne0"); D;
  s->zdz0 = glGetAttribLocation(s->program, "zdz0"); D;
  glGenVertexArrays(1, &s->vao); D;
  glGenQueries(1, &s->query); D;
}

void fp64_escaped_end(fp64_escaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteQueries(1, &s->query); D;
  s->program = 0;
  s->vao = 0;
}

void fp64_escaped_start(fp64_escaped *s, GLuint tex, GLuint fbo, GLuint vbo, double escaperadius2,
                        int width, int height, const mpfr_t centerx0, const mpfr_t centery0,
                        const mpfr_t radius0) {
  debug_message("VBO escaped: %d -> ?\n", vbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  glUseProgram(s->program); D;
  double radius = mpfr_get_d(radius0, MPFR_RNDN);
  glUniform1d(s->loger2, std::log(escaperadius2)); D;
  glUniform2d(s->center, mpfr_get_d(centerx0, MPFR_RNDN), mpfr_get_d(centery0, MPFR_RNDN)); D;
  glUniform1d(s->radius, radius); D;
  // Height over width: 1280 x 720 gives 0.5625. The casts keep the division from truncating to an
  // integer.
  glUniform1d(s->aspect, 1.0 / (double(width) / double(height))); D;
  // Pixels per unit of the plane, with the image height spanning 2 * radius: 720 rows and radius
  // 1.5 give 240.
  glUniform1d(s->pxs, double(height) / (2.0 * radius)); D;
  glUseProgram(0); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fp64_point_attributes(s->cne0, s->zdz0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

GLuint fp64_escaped_do(fp64_escaped *s, GLuint active_count, bool count) {
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  if (count) {
    // With a geometry shader this query counts the points it emits, not those submitted, so
    // dropped points are left out.
    glBeginQuery(GL_PRIMITIVES_GENERATED, s->query); D;
  }
  glDrawArrays(GL_POINTS, 0, GLsizei(active_count)); D;
  GLuint drawn = 0;
  if (count) {
    glEndQuery(GL_PRIMITIVES_GENERATED); D;
    // Reading the result waits until the GPU has finished the draw, a stall that calls without
    // count avoid.
    glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &drawn); D;
  }
  debug_message("VBO escaped: ? -> frag\n");
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  return drawn;
}
