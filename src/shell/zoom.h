#pragma once
// Frames of a zoom towards a fixed centre, halving the radius every frame.

#include <mpfr.h>

struct zoom {
  mpfr_t centerx;
  mpfr_t centery;
  mpfr_t radius;  // 53 bits; the current frame's radius
  int frame;      // -1 before the first step
  int zoom_frames;
};

void zoom_begin(struct zoom *zoom, int frames, const mpfr_t centerx, const mpfr_t centery);
bool zoom_next(struct zoom *zoom);
void zoom_end(struct zoom *zoom);
