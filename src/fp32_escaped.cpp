/*
 * Draws escaped points into a texture in single precision. Begin compiles the program, start sets
 * the view's uniforms and ties the point buffer to the vertex array, and do draws from it,
 * counting on request. Start leaves no framebuffer bound, so the caller binds the target again
 * before do.
 */
#include <GL/glew.h>

#include "fp32_escaped.h"

#include <cmath>

#include "fp32_step.h"
#include "logging.h"
#include "shader.h"
#include "shaders.h"
#include "utility.h"

void fp32_escaped_begin(fp32_escaped *s) {
  s->program = compile_program("fp32_escaped", fp32_escaped_vert, fp32_escaped_geom,
                               fp32_escaped_frag);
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

void fp32_escaped_end(fp32_escaped *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteQueries(1, &s->query); D;
  s->program = 0;
  s->vao = 0;
}

void fp32_escaped_start(fp32_escaped *s, GLuint tex, GLuint fbo, GLuint vbo, double escaperadius2,
                        int width, int height, const mpfr_t centerx0, const mpfr_t centery0,
                        const mpfr_t radius0) {
  debug_message("VBO escaped: %d -> ?\n", vbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  glUseProgram(s->program); D;
  // Kept in double so that pxs below is narrowed to float only after the division.
  double radius = mpfr_get_d(radius0, MPFR_RNDN);
  glUniform1f(s->loger2, float(std::log(escaperadius2))); D;
  glUniform2f(s->center, float(mpfr_get_d(centerx0, MPFR_RNDN)),
              float(mpfr_get_d(centery0, MPFR_RNDN))); D;
  glUniform1f(s->radius, float(radius)); D;
  // Height over width: 0.5625 for 1280 by 720.
  glUniform1f(s->aspect, float(1.0 / (double(width) / double(height)))); D;
  glUniform1f(s->pxs, float(double(height) / (2.0 * radius))); D;
  // Reads the buffer bound to GL_ARRAY_BUFFER, so it has to run before the unbinding below.
  fp32_point_attributes(s->cne0, s->zdz0);
  glBindVertexArray(0); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
}

GLuint fp32_escaped_do(fp32_escaped *s, GLuint active_count, bool count) {
  glUseProgram(s->program); D;
  glBindVertexArray(s->vao); D;
  if (count) {
    // Counts what the geometry stage emits, which can be fewer points than active_count.
    glBeginQuery(GL_PRIMITIVES_GENERATED, s->query); D;
  }
  glDrawArrays(GL_POINTS, 0, GLsizei(active_count)); D;
  GLuint drawn = 0;
  if (count) {
    glEndQuery(GL_PRIMITIVES_GENERATED); D;
    // Waits for the draw to finish; without count the call does not wait and returns 0.
    glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &drawn); D;
  }
  debug_message("VBO escaped: ? -> frag\n");
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  return drawn;
}
