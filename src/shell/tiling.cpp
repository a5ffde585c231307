/*
 * Walks a grid of tiles row by row and works out each tile's centre and radius from those of the
 * whole view. tiling_begin copies the view, each tiling_next steps to one more tile until it
 * returns false, and tiling_end frees the six numbers that tiling_begin initialised.
 */
#include "shell/tiling.h"

#include "platform/utility.h"

void tiling_begin(struct tiling *tiling, int cols, int rows, int width, int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius) {
  mpfr_init2(tiling->centerx, 53);
  mpfr_init2(tiling->centery, 53);
  mpfr_init2(tiling->radius, 53);
  mpfr_init2(tiling->tiled_centerx, mpfr_get_prec(centerx));
  mpfr_init2(tiling->tiled_centery, mpfr_get_prec(centery));
  mpfr_init2(tiling->tiled_radius, mpfr_get_prec(radius));
  mpfr_set(tiling->tiled_centerx, centerx, MPFR_RNDN);
  mpfr_set(tiling->tiled_centery, centery, MPFR_RNDN);
  mpfr_set(tiling->tiled_radius, radius, MPFR_RNDN);
  tiling->width = width;
  tiling->height = height;
  // One before the first column, so that the first tiling_next lands on row 0, column 0.
  tiling->col = -1;
  tiling->row = 0;
  tiling->tiled_cols = cols;
  tiling->tiled_rows = rows;
}

bool tiling_next(struct tiling *tiling) {
  int col = tiling->col + 1, row = tiling->row;
  if (col >= tiling->tiled_cols) {
    col = 0;
    row++;
  }
  // Past the last tile the record keeps describing the last one.
  if (row >= tiling->tiled_rows) return false;
  tiling->col = col;
  tiling->row = row;
  // The tile's middle in pixels of the whole image: with 2x3 tiles of 32x24, column 1 of row 2
  // gives (48, 60) in 64x72.
  pixel_coordinate(tiling->centerx, tiling->centery, tiling->tiled_cols * tiling->width,
                   tiling->tiled_rows * tiling->height, tiling->tiled_centerx,
                   tiling->tiled_centery, tiling->tiled_radius, (col + 0.5) * tiling->width,
                   (row + 0.5) * tiling->height);
  mpfr_div_si(tiling->radius, tiling->tiled_radius, tiling->tiled_rows, MPFR_RNDN);
  return true;
}

void tiling_end(struct tiling *tiling) {
  mpfr_clear(tiling->centerx);
  mpfr_clear(tiling->centery);
  mpfr_clear(tiling->radius);
  mpfr_clear(tiling->tiled_centerx);
  mpfr_clear(tiling->tiled_centery);
  mpfr_clear(tiling->tiled_radius);
}
