#include "shell/zoom.h"

void zoom_begin(struct zoom *zoom, int frames, const mpfr_t centerx, const mpfr_t centery) {
  mpfr_init2(zoom->centerx, mpfr_get_prec(centerx));
  mpfr_init2(zoom->centery, mpfr_get_prec(centery));
  mpfr_init2(zoom->radius, 53);
  mpfr_set(zoom->centerx, centerx, MPFR_RNDN);
  mpfr_set(zoom->centery, centery, MPFR_RNDN);
  mpfr_set_si(zoom->radius, 256, MPFR_RNDN);
  zoom->frame = -1;
  zoom->zoom_frames = frames;
  zoom->factor = 0;
  mpfr_init2(zoom->start, 53);
  mpfr_set_si(zoom->start, 128, MPFR_RNDN);
}

void zoom_set_factor(struct zoom *zoom, const mpfr_t start, double factor) {
  mpfr_set(zoom->start, start, MPFR_RNDN);
  zoom->factor = factor;
}

bool zoom_next(struct zoom *zoom) {
  zoom->frame++;
  if (zoom->frame >= zoom->zoom_frames) return false;
  if (zoom->factor == 0) {
    mpfr_div_2ui(zoom->radius, zoom->radius, 1, MPFR_RNDN);  // exact: a power of two
    return true;
  }
  // From the start every time, so that no rounding piles up over thousands of frames;
  // at 128 bits the power is good to far more than the radius's 53.
  mpfr_t f;
  mpfr_init2(f, 128);
  mpfr_set_d(f, zoom->factor, MPFR_RNDN);
  mpfr_pow_si(f, f, -zoom->frame, MPFR_RNDN);
  mpfr_mul(f, f, zoom->start, MPFR_RNDN);
  mpfr_set(zoom->radius, f, MPFR_RNDN);
  mpfr_clear(f);
  return true;
}

void zoom_end(struct zoom *zoom) {
  mpfr_clear(zoom->centerx);
  mpfr_clear(zoom->centery);
  mpfr_clear(zoom->radius);
  mpfr_clear(zoom->start);
}
