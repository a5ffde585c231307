#pragma once
// Frames of a zoom towards a fixed centre, halving the radius every frame.

#include <mpfr.h>

struct zoom {
  mpfr_t centerx;
  mpfr_t centery;
  mpfr_t radius;  // 53 bits; the current frame's radius
  int frame;      // -1 before the first step
  int zoom_frames;
  // Set by zoom_set_factor: frame k has radius start / factor^k. Otherwise (factor 0)
  // frames halve from 128.
  double factor;
  mpfr_t start;
};

void zoom_begin(struct zoom *zoom, int frames, const mpfr_t centerx, const mpfr_t centery);
// Before the first zoom_next: frames from radius `start` (53 bits), each `factor` times
// smaller than the one before.
void zoom_set_factor(struct zoom *zoom, const mpfr_t start, double factor);
bool zoom_next(struct zoom *zoom);
void zoom_end(struct zoom *zoom);
