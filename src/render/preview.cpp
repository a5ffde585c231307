#include <GL/glew.h>

#include "render/preview.h"

#include <cmath>

#include "platform/shader.h"
#include "platform/utility.h"
#include "shaders.h"

void preview_begin(preview *p) {
  *p = preview{};
  p->program = compile_program("preview", fp32_colour_vert, nullptr, preview_frag);
  p->last = glGetUniformLocation(p->program, "last"); D;
  p->offset = glGetUniformLocation(p->program, "offset"); D;
  p->scale = glGetUniformLocation(p->program, "scale"); D;
  p->outside = glGetUniformLocation(p->program, "outside"); D;
  p->pt = glGetAttribLocation(p->program, "pt"); D;
  glGenVertexArrays(1, &p->vao); D;
  glGenBuffers(1, &p->vbo); D;
  shader_quad_attach(p->vao, p->vbo, p->pt);
  glUseProgram(p->program); D;
  glUniform1i(p->last, texture_unit_preview); D;
  glUseProgram(0); D;
  glGenTextures(1, &p->tex); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_preview); D;
  glBindTexture(GL_TEXTURE_2D, p->tex); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE); D;
  glGenFramebuffers(1, &p->fbo); D;
  mpfr_inits2(53, p->centerx, p->centery, p->radius, (mpfr_ptr)nullptr);
}

void preview_end(preview *p) {
  glDeleteProgram(p->program); D;
  glDeleteVertexArrays(1, &p->vao); D;
  glDeleteBuffers(1, &p->vbo); D;
  glDeleteTextures(1, &p->tex); D;
  glDeleteFramebuffers(1, &p->fbo); D;
  mpfr_clears(p->centerx, p->centery, p->radius, (mpfr_ptr)nullptr);
  p->program = p->vao = p->vbo = p->tex = p->fbo = 0;
}

void preview_record(preview *p, const mpfr_t cx, const mpfr_t cy, const mpfr_t r, int width,
                    int height) {
  mpfr_set_prec(p->centerx, mpfr_get_prec(cx));
  mpfr_set_prec(p->centery, mpfr_get_prec(cy));
  mpfr_set(p->centerx, cx, MPFR_RNDN);
  mpfr_set(p->centery, cy, MPFR_RNDN);
  mpfr_set(p->radius, r, MPFR_RNDN);
  p->width = width;
  p->height = height;
  p->shown = true;
}

void preview_keep(preview *p, GLuint rgb_fbo) {
  if (!p->shown) return;
  glActiveTexture(GL_TEXTURE0 + texture_unit_preview); D;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr); D;
  glBindFramebuffer(GL_FRAMEBUFFER, p->fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->tex, 0); D;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, rgb_fbo); D;
  glBlitFramebuffer(0, 0, p->width, p->height, 0, 0, p->width, p->height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
}

bool preview_draw(preview *p, GLuint rgb_fbo, int width, int height, const mpfr_t cx,
                  const mpfr_t cy, const mpfr_t r, const float interior[3]) {
  if (!p->shown) return false;
  // Where the new centre lies in the old image, in old radii, and the ratio of the radii:
  // the difference of two deep centres is small, so doubles hold it once it is taken.
  mpfr_t d;
  mpfr_init2(d, max(int(mpfr_get_prec(cx)), int(mpfr_get_prec(p->centerx))) + 8);
  mpfr_sub(d, cx, p->centerx, MPFR_RNDN);
  mpfr_div(d, d, p->radius, MPFR_RNDN);
  double dx = mpfr_get_d(d, MPFR_RNDN);
  mpfr_sub(d, cy, p->centery, MPFR_RNDN);
  mpfr_div(d, d, p->radius, MPFR_RNDN);
  double dy = mpfr_get_d(d, MPFR_RNDN);
  mpfr_div(d, r, p->radius, MPFR_RNDN);
  double scale = mpfr_get_d(d, MPFR_RNDN);
  mpfr_clear(d);
  const double aspect = double(p->width) / double(p->height);
  // Beyond these the old picture covers no pixel, or one pixel covers all of it.
  if (!(std::fabs(dx) < aspect + 2 * scale * aspect && std::fabs(dy) < 1 + 2 * scale) ||
      !(scale > 1.0 / 16384 && scale < 16384))
    return false;
  // An image's width spans twice its aspect in radii: the new image's position t (0 to 1)
  // is the old one's d / (2 aspect, 2) + scale (new aspect / aspect, 1) (t - 1/2) + 1/2;
  // the aspects differ after a resize.
  const double new_aspect = double(width) / double(height);
  glBindFramebuffer(GL_FRAMEBUFFER, rgb_fbo); D;
  glViewport(0, 0, width, height); D;
  glUseProgram(p->program); D;
  glUniform3f(p->outside, interior[0], interior[1], interior[2]); D;
  glUniform2f(p->offset, float(dx / (2 * aspect)), float(dy / 2)); D;
  glUniform2f(p->scale, float(scale * new_aspect / aspect), float(scale)); D;
  glBindVertexArray(p->vao); D;
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  return true;
}
