/*
 * Computes the starting coordinates for one slice by drawing a quad over a target that is the
 * image's size shifted down by the slice level. fp32_fillc_draw swaps the fill texture into the
 * caller's framebuffer and issues the draw; fp32_fillc_read waits for it and swaps the ida texture
 * back. Both need the same descriptor, in that order.
 */
#include <GL/glew.h>

#include "render/fp32_fillc.h"

#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

void fp32_fillc_begin(fp32_fillc *s) {
  s->program = compile_program("fp32_fillc", fp32_fillc_vert, nullptr, fp32_fillc_frag);
  s->aspect = glGetUniformLocation(s->program, "aspect"); D;
  s->slice_offset = glGetUniformLocation(s->program, "slice_offset"); D;
  s->ida0 = glGetUniformLocation(s->program, "ida0"); D;
  s->p = glGetAttribLocation(s->program, "p"); D;
  // Only names are made here; the quad depends on the image's shape, so each draw uploads it.
  glGenVertexArrays(1, &s->vao); D;
  glGenBuffers(1, &s->vbo); D;
}

void fp32_fillc_end(fp32_fillc *s) {
  glDeleteProgram(s->program); D;
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteBuffers(1, &s->vbo); D;
  s->program = 0;
  s->vao = 0;
  s->vbo = 0;
}

void fp32_fillc_draw(fp32_fillc *s, const fp32_fillc_desc *d) {
  const GLuint fbo = d->fbo, tex = d->ida_tex, tex2 = d->fill_tex;
  const int width = d->width, height = d->height, pass = d->pass, slice = d->slice;
  const int slicex = d->slicex, slicey = d->slicey;
  debug_message("fp32_fillc_draw(%p, %d, %d, %d, %d, %d, %d, %d, %d, %d)\n", (void *)s, fbo,
                tex, tex2, width, height, pass, slice, slicex, slicey);
  // A 1024 pixel width at slice = 2 gives 256 records a row.
  int swidth = width >> slice, sheight = height >> slice;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glBindFramebuffer(GL_FRAMEBUFFER, fbo); D;
  // Later slices and passes must skip this clear, or they would wipe the results already gathered.
  if (pass == 0 && slicex == 0 && slicey == 0) {
    // From here on every texel that no escaped pass writes reads i = -1.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0); D;
    glDrawBuffers(1, buffers); D;
    glViewport(0, 0, width, height); D;
    glClearColor(-1, 0, 0, 0); D;
    glClear(GL_COLOR_BUFFER_BIT); D;
  }
  // Replaces the ida texture as the target before the draw: the program samples the ida unit, and
  // sampling a texture while drawing into it is undefined.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex2, 0); D;
  glDrawBuffers(1, buffers); D;
  glViewport(0, 0, swidth, sheight); D;
  glUseProgram(s->program); D;
  glUniform1i(s->ida0, texture_unit_ida); D;
  glUniform1f(s->aspect, float(1.0 / (double(width) / double(height)))); D;
  double scale = double(1 << slice), sh = double(sheight);
  // The quad is 2 units high, so 2 / sh is one slice pixel, and the offset moves to the centre of
  // a sub-pixel within it. With slice = 2 and slicex = 1 that is (1.5 / 4 - 0.5) * 2 / sh = -0.25
  // / sh; with slice = 0 it is 0.
  glUniform2f(s->slice_offset, float(((slicex + 0.5) / scale - 0.5) * 2.0 / sh),
              float(((slicey + 0.5) / scale - 0.5) * 2.0 / sh)); D;
  float r = float(width) / float(height);
  GLfloat quad[16] = {-r, -1, 0, 0, -r, 1, 0, 1, r, -1, 1, 0, r, 1, 1, 1};
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, s->vbo); D;
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW); D;
  // The null pointer is an offset into the buffer bound to GL_ARRAY_BUFFER, so the bind has to
  // come first.
  glVertexAttribPointer(s->p, 4, GL_FLOAT, GL_FALSE, 0, nullptr); D;
  glEnableVertexAttribArray(s->p); D;
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); D;
  glDisableVertexAttribArray(s->p); D;
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  // A software renderer draws on its own threads from here, while the caller goes on.
  glFlush(); D;
}

void fp32_fillc_read(const fp32_fillc_desc *d) {
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  // The records are read where they were drawn, by the workers' contexts too, which see
  // another context's draw only once it has finished.
  glFinish(); D;
  // Bound again because work done since the draw may have bound another framebuffer.
  glBindFramebuffer(GL_FRAMEBUFFER, d->fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->ida_tex, 0); D;
  glDrawBuffers(1, buffers); D;
  glViewport(0, 0, d->width, d->height); D;
}
