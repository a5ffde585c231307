#pragma once
// What to render: the view, the method its depth needs, and how to show it.

#include <mpfr.h>

#include "platform/method.h"
#include "render/palette.h"

struct render_options {
  render_method_t method;
  bool calculate_de;
  bool series_approx;
  bool bla;  // perturbation: bilinear table and rebasing
  mpfr_t centerx;
  mpfr_t centery;
  mpfr_t radius;
  double weight;
  double max_glitch;
  int max_blob;
  double sharpness;
  bool show_de;
  bool show_glitches;
  bool save_screenshot;
  int width, height;
  int win_width, win_height;
  int slice;
  const char *filename;  // not owned
  palette_settings colours;
  // Samples a pixel along each side: width and height count samples, and the saved image
  // is that many times smaller.
  int supersample;
};

void render_options_init(render_options *o);
void render_options_end(render_options *o);
void render_options_set_location(render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r);
void render_options_copy(render_options *o, const render_options *p);
