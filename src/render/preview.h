#pragma once
// The picture last shown, kept with its view and drawn moved and scaled into the colour
// image of a new view, so that a render refines over it instead of over a flat colour.

#include <mpfr.h>

#include "platform/gl_types.h"

struct preview {
  GLuint program;
  GLint last, offset, scale, outside;  // uniform locations
  GLint pt;
  GLuint vao, vbo;
  GLuint tex;  // unit texture_unit_preview: the picture last shown
  GLuint fbo;  // tex attached
  int width, height;  // of tex
  // The view the colour image shows; `shown` is false until one is recorded.
  bool shown;
  mpfr_t centerx, centery, radius;
};

void preview_begin(preview *p);
void preview_end(preview *p);
// The colour image now shows this view (at the colour image's size).
void preview_record(preview *p, const mpfr_t cx, const mpfr_t cy, const mpfr_t r, int width,
                    int height);
// Keeps a copy of the colour image (attached to `rgb_fbo`) as the picture last shown;
// call it before the colour image is remade or drawn over.
void preview_keep(preview *p, GLuint rgb_fbo);
// Draws the kept picture into the colour image (attached to `rgb_fbo`, `width` x
// `height`) where the new view sees it, the `interior` colour elsewhere. False, drawing
// nothing, when no picture is kept or the views are too far apart to share pixels.
bool preview_draw(preview *p, GLuint rgb_fbo, int width, int height, const mpfr_t cx,
                  const mpfr_t cy, const mpfr_t r, const float interior[3]);
