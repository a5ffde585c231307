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
  // Double precision past its usual depth, while a pixel still spans several of its
  // steps at the view's coordinates, in place of perturbation.
  bool fp64_longer;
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
// Also picks the method for the view's depth (from the height, and the width with
// fp64_longer): both must be set first.
void render_options_set_location(render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r);
// True when a double still tells the pixels of a width x height view apart by four of
// its steps or more at the view's largest coordinate.
bool fp64_holds_pixels(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, int width, int height);
void render_options_copy(render_options *o, const render_options *p);
