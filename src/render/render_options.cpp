#include "render/render_options.h"

#include <type_traits>

#include "platform/utility.h"

void render_options_init(render_options *o) {
  o->method = render_method_fp32;
  o->calculate_de = false;
  o->series_approx = false;
  o->bla = false;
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

void render_options_set_location(render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r) {
  int bits = pxbits(r, o->height);
  if (!FP64 || bits <= 23)
    o->method = render_method_fp32;
  else if (bits <= 52)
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
