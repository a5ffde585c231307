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
}

bool zoom_next(struct zoom *zoom) {
  zoom->frame++;
  if (zoom->frame >= zoom->zoom_frames) return false;
  mpfr_div_2ui(zoom->radius, zoom->radius, 1, MPFR_RNDN);  // exact: a power of two
  return true;
}

void zoom_end(struct zoom *zoom) {
  mpfr_clear(zoom->centerx);
  mpfr_clear(zoom->centery);
  mpfr_clear(zoom->radius);
}
