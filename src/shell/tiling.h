#pragma once
// One large view split into a grid of tiles of the ordinary image size.

#include <mpfr.h>

struct tiling {
  int width, height;  // one tile, pixels
  mpfr_t centerx;
  mpfr_t centery;
  mpfr_t radius;  // 53 bits
  int col, row;   // col is -1 before the first step
  int tiled_cols, tiled_rows;
  mpfr_t tiled_centerx;
  mpfr_t tiled_centery;
  mpfr_t tiled_radius;
};

void tiling_begin(struct tiling *tiling, int cols, int rows, int width, int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
bool tiling_next(struct tiling *tiling);
void tiling_end(struct tiling *tiling);
