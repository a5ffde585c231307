#include "render/render_options.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/utility.h"

void render_options_init(render_options *o) {
  o->method = render_method_fp32;
  o->calculate_de = false;
  o->series_approx = false;
  o->bla = false;
  o->fp64_longer = false;
  mpfr_init2(o->centerx, 53);
  mpfr_init2(o->centery, 53);
  mpfr_init2(o->radius, 53);
  o->weight = 0.0;
  o->max_glitch = 0.0;
  o->max_blob = 0;
  o->sharpness = 0.0;
  o->show_de = false;
  o->show_glitches = false;
  o->save_screenshot = false;
  o->width = o->height = 0;
  o->win_width = o->win_height = 0;
  o->slice = 0;
  o->filename = nullptr;
  palette_settings_default(&o->colours);
  o->supersample = 1;
}

void render_options_end(render_options *o) {
  mpfr_clear(o->centerx);
  mpfr_clear(o->centery);
  mpfr_clear(o->radius);
}

namespace {

// Steps of a double a pixel spans at least: fewer, and rounding the coordinates would
// bunch the pixels up unevenly.
constexpr double fp64_pixel_ulps = 4.0;

}  // namespace

bool fp64_holds_pixels(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const double radius = mpfr_get_d(r, MPFR_RNDU);
  const double spacing = 2.0 * radius / height;
  const double top = std::max(std::fabs(mpfr_get_d(cx, MPFR_RNDN)) + radius * width / height,
                              std::fabs(mpfr_get_d(cy, MPFR_RNDN)) + radius);
  int e = 0;
  std::frexp(top, &e);
  // The iteration's squares of such offsets stay normal doubles.
  return spacing > 0x1p-900 && spacing >= fp64_pixel_ulps * std::ldexp(1.0, e - 53);
}

void render_options_set_location(render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r) {
  int bits = pxbits(r, o->height);
  if (!FP64 || bits <= 23)
    o->method = render_method_fp32;
  else if (bits <= 52 || (o->fp64_longer && fp64_holds_pixels(cx, cy, r, o->width, o->height)))
    o->method = render_method_fp64;
  else
    o->method = render_method_fpxx;
  mpfr_set_prec(o->centerx, mpfr_get_prec(cx));
  mpfr_set_prec(o->centery, mpfr_get_prec(cy));
  mpfr_set_prec(o->radius, mpfr_get_prec(r));
  mpfr_set(o->centerx, cx, MPFR_RNDN);
  mpfr_set(o->centery, cy, MPFR_RNDN);
  mpfr_set(o->radius, r, MPFR_RNDN);
}

void render_options_copy(render_options *o, const render_options *p) {
  // Every field but the view numbers and the borrowed file name is plain data, copied
  // whole so that a new option needs no line here; the view numbers keep their own limbs
  // and take p's values at p's precision.
  using mpfr_number = std::remove_extent_t<mpfr_t>;
  const mpfr_number x = o->centerx[0], y = o->centery[0], r = o->radius[0];
  const char *filename = o->filename;
  *o = *p;
  o->centerx[0] = x;
  o->centery[0] = y;
  o->radius[0] = r;
  o->filename = filename;
  mpfr_set_prec(o->centerx, mpfr_get_prec(p->centerx));
  mpfr_set_prec(o->centery, mpfr_get_prec(p->centery));
  mpfr_set_prec(o->radius, mpfr_get_prec(p->radius));
  mpfr_set(o->centerx, p->centerx, MPFR_RNDN);
  mpfr_set(o->centery, p->centery, MPFR_RNDN);
  mpfr_set(o->radius, p->radius, MPFR_RNDN);
}
