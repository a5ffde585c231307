/*
 * Colours the image from textures on fixed units and draws the result into the window. The
 * colouring program has one build per combination of switches, made on demand; a second program
 * only puts the finished colour image on the screen, and all of them draw one shared quad.
 * fp32_colour_begin must run first, since the builds need its vertex buffer and colouring needs
 * its framebuffer and palette texture. fp32_colour_do then picks a build, uploads a changed
 * gradient, draws, and hands over to fp32_colour_show. Sampler units are set once per program, so
 * the textures have to stay bound to them.
 */
#include <GL/glew.h>

#include "render/fp32_colour.h"

#include <string>

#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

namespace {

// One build of the colouring program; `types` holds its switches.
void colour_program_begin(fp32_colour_program *p, GLuint quad, const char *types) {
  p->program = compile_program("fp32_colour", fp32_colour_vert, nullptr, fp32_colour_frag, types);
  // A uniform that a build's switches compile out gets location -1, and OpenGL silently ignores
  // writes to -1. That lets fp32_colour_do set the same uniforms for every build.
  p->ida0 = glGetUniformLocation(p->program, "ida0"); D;
  p->slice_number = glGetUniformLocation(p->program, "slice_number"); D;
  p->slice_coords = glGetUniformLocation(p->program, "slice_coords"); D;
  p->update = glGetUniformLocation(p->program, "update"); D;
  p->update2 = glGetUniformLocation(p->program, "update2"); D;
  p->thickness = glGetUniformLocation(p->program, "thickness"); D;
  p->slicing = glGetUniformLocation(p->program, "slicing"); D;
  p->palette = glGetUniformLocation(p->program, "palette"); D;
  p->palette_scale = glGetUniformLocation(p->program, "palette_scale"); D;
  p->palette_offset = glGetUniformLocation(p->program, "palette_offset"); D;
  p->interior_colour = glGetUniformLocation(p->program, "interior_colour"); D;
  p->pt = glGetAttribLocation(p->program, "pt"); D;
  glGenVertexArrays(1, &p->vao); D;
  shader_quad_attach(p->vao, quad, p->pt);
  // Sampler units are state of the program object, so setting them once here lasts for the life of
  // the build.
  glUseProgram(p->program); D;
  glUniform1i(p->ida0, texture_unit_ida); D;
  glUniform1i(p->slice_number, texture_unit_slice_number); D;
  glUniform1i(p->slice_coords, texture_unit_slice_coords); D;
  glUniform1i(p->palette, texture_unit_palette); D;
  glUseProgram(0); D;
}

// Clearing the struct puts program back to 0, which is how fp32_colour_variant knows that a build
// has yet to be made.
void colour_program_end(fp32_colour_program *p) {
  glDeleteProgram(p->program); D;
  glDeleteVertexArrays(1, &p->vao); D;
  *p = fp32_colour_program{};
}

}  // namespace

// The or'ed switches are the array index: whole with errs is 1 | 4 = 5. fp32_colour_begin does not
// clear the array, so the struct must be zeroed before its first use. The returned pointer points
// into s and its build lasts until fp32_colour_end.
const fp32_colour_program *fp32_colour_variant(fp32_colour *s, int switches) {
  fp32_colour_program *p = &s->variant[switches];
  if (p->program) return p;
  std::string types;
  // Each define ends in a newline because a preprocessor directive takes a line of its own;
  // switches = 5 gives the WHOLE and ERRS lines.
  if (switches & fp32_colour_whole) types += "#define WHOLE\n";
  if (switches & fp32_colour_palette) types += "#define PALETTE\n";
  if (switches & fp32_colour_errs) types += "#define ERRS\n";
  colour_program_begin(p, s->vbo, types.c_str());
  return p;
}

// The quad buffer comes first because shader_quad_attach fills it. rgb_tex stays the caller's: it
// is attached here but not deleted in fp32_colour_end.
void fp32_colour_begin(fp32_colour *s, GLuint rgb_tex) {
  glGenBuffers(1, &s->vbo); D;
  s->program2 = compile_program("fp32_colour2", fp32_colour_vert, nullptr, fp32_colour2_frag);
  s->rgb2 = glGetUniformLocation(s->program2, "rgb"); D;
  s->pt2 = glGetAttribLocation(s->program2, "pt"); D;
  glGenVertexArrays(1, &s->vao2); D;
  shader_quad_attach(s->vao2, s->vbo, s->pt2);
  glUseProgram(s->program2); D;
  glUniform1i(s->rgb2, texture_unit_rgb); D;
  glUseProgram(0); D;
  glGenFramebuffers(1, &s->fbo); D;
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rgb_tex, 0); D;
  GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  // One row of samples that repeats: the gradient wraps round without a seam.
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active); D;
  glGenTextures(1, &s->palette_tex); D;
  // The palette texture stays bound to this unit from here on; the upload in fp32_colour_do relies
  // on that and binds nothing itself.
  glActiveTexture(GL_TEXTURE0 + texture_unit_palette); D;
  glBindTexture(GL_TEXTURE_2D, s->palette_tex); D;
  // The default minifying filter needs mipmaps, and a gradient is uploaded as level 0 only, so
  // without this the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE); D;
  const float white[3] = {1, 1, 1};
  // One white texel keeps the sampler's texture complete until the first gradient replaces it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, 1, 1, 0, GL_RGB, GL_FLOAT, white); D;
  glActiveTexture(GLenum(active)); D;
  s->uploaded = nullptr;
}

int fp32_colour_switches(bool whole, const palette_settings *colours, bool errs) {
  return (whole ? fp32_colour_whole : 0) | (colours->gradient ? fp32_colour_palette : 0) |
         (errs ? fp32_colour_errs : 0);
}

// The flag is set before the work, so a variant is drawn at most once between a begin and its end.
// The framebuffer binding is left at 0, not at what the caller had.
void fp32_colour_warm(fp32_colour *s, int switches) {
  if (s->warm[switches]) return;
  s->warm[switches] = true;
  const fp32_colour_program *p = fp32_colour_variant(s, switches);
  // The one-pixel target is made on the first call and shared by all variants.
  if (!s->warm_fbo) {
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active); D;
    // The palette unit is borrowed because its binding is known: palette_tex can be put back
    // without asking OpenGL what was there.
    glActiveTexture(GL_TEXTURE0 + texture_unit_palette); D;
    glGenTextures(1, &s->warm_tex); D;
    glBindTexture(GL_TEXTURE_2D, s->warm_tex); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); D;
    glBindTexture(GL_TEXTURE_2D, s->palette_tex); D;
    glActiveTexture(GLenum(active)); D;
    glGenFramebuffers(1, &s->warm_fbo); D;
    glBindFramebuffer(GL_FRAMEBUFFER, s->warm_fbo); D;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->warm_tex, 0); D;
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers); D;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, s->warm_fbo); D;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport); D;
  glViewport(0, 0, 1, 1); D;
  // Apart from the samplers, the uniforms are left as they are, since only the drawing matters and
  // not the colour.
  glUseProgram(p->program); D;
  glBindVertexArray(p->vao); D;
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
}

// OpenGL ignores the name 0 in these delete calls, so a run that never warmed a variant needs no
// special case.
void fp32_colour_end(fp32_colour *s) {
  glDeleteFramebuffers(1, &s->warm_fbo); D;
  glDeleteTextures(1, &s->warm_tex); D;
  s->warm_fbo = s->warm_tex = 0;
  for (bool &w : s->warm) w = false;
  for (fp32_colour_program &p : s->variant)
    if (p.program) colour_program_end(&p);
  glDeleteProgram(s->program2); D;
  glDeleteVertexArrays(1, &s->vao2); D;
  glDeleteBuffers(1, &s->vbo); D;
  glDeleteFramebuffers(1, &s->fbo); D;
  glDeleteTextures(1, &s->palette_tex); D;
  s->program2 = 0;
  s->vao2 = s->vbo = s->fbo = s->palette_tex = 0;
  s->uploaded = nullptr;
}

void fp32_colour_do(fp32_colour *s, const fp32_colour_desc *d) {
  const int win_width = d->win_width, win_height = d->win_height;
  const int width = d->width, height = d->height, slice = d->slice, slice_n = d->slice_n;
  const bool update = d->update, update2 = d->update2, errs = d->errs;
  const float thickness = d->thickness;
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  glViewport(0, 0, width, height); D;
  const palette_settings *c = d->colours;
  // Once every slice of the first sweep is there, each pixel is its own block's.
  const bool whole = update2 || slice_n >= 1 << (2 * slice);
  // With slice = 2 there are 1 << 4 = 16 slices, so the build without the search is used from
  // slice_n = 16 on, or earlier if update2 is set.
  const fp32_colour_program *p = fp32_colour_variant(s, fp32_colour_switches(whole, c, errs));
  glUseProgram(p->program); D;
  glUniform1i(p->update, update); D;
  glUniform1i(p->update2, update2); D;
  glUniform1f(p->thickness, thickness); D;
  glUniform2i(p->slicing, slice_n, slice); D;
  // Gradients are told apart by address, so a palette's samples must not change while it is the
  // recorded one. Drawing without a gradient leaves the texture alone, and going back to the same
  // gradient costs no upload.
  if (c->gradient && c->gradient != s->uploaded) {
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active); D;
    glActiveTexture(GL_TEXTURE0 + texture_unit_palette); D;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, palette_samples, 1, 0, GL_RGB, GL_FLOAT,
                 c->gradient->rgb.data()); D;
    glActiveTexture(GLenum(active)); D;
    s->uploaded = c->gradient;
  }
  glUniform1f(p->palette_scale, float(c->scale)); D;
  glUniform1f(p->palette_offset, float(c->offset)); D;
  glUniform3fv(p->interior_colour, 1, c->interior); D;
  glBindVertexArray(p->vao); D;
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  // Has to come before fp32_colour_show, which draws into whatever framebuffer is bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
  fp32_colour_show(s, win_width, win_height, width, height);
}

// Expects framebuffer 0 to be bound and the colour image on the rgb unit, and leaves that unit
// active.
void fp32_colour_show(fp32_colour *s, int win_width, int win_height, int width, int height) {
  // A surfaceless context has no window to draw into: the colour image is all there is.
  if (!WINDOW) return;
  glActiveTexture(GL_TEXTURE0 + texture_unit_rgb); D;
  // Mipmaps only matter when the image is shown smaller than it is; otherwise level 0
  // alone gives the same picture, and building the levels is costly on some drivers.
  bool minified = width > win_width || height > win_height;
  // 1000 is OpenGL's default maximum level, so the full chain is allowed again. A 1920x1080 image
  // in a 960x540 window is minified; in a window of its own size it is not.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, minified ? 1000 : 0); D;
  if (minified) {
    glGenerateMipmap(GL_TEXTURE_2D); D;
  }
  glViewport(0, 0, win_width, win_height); D;
  glUseProgram(s->program2); D;
  glBindVertexArray(s->vao2); D;
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); D;
  glBindVertexArray(0); D;
  glUseProgram(0); D;
  // Back to the image's size, so fp32_colour_do leaves the same viewport with or without a window.
  glViewport(0, 0, width, height); D;
}

// Touches only the colour image; the window changes at the next fp32_colour_show.
void fp32_colour_clear(fp32_colour *s, int width, int height, const float interior[3]) {
  glBindFramebuffer(GL_FRAMEBUFFER, s->fbo); D;
  glViewport(0, 0, width, height); D;
  glClearColor(interior[0], interior[1], interior[2], 1); D;
  glClear(GL_COLOR_BUFFER_BIT); D;
  glBindFramebuffer(GL_FRAMEBUFFER, 0); D;
}
