#pragma once
// Bilinear approximation of the perturbed iteration: for a reference orbit Z, jumps of
// 2^j iterations z <- A z + B dc, valid while |z| < R, made from single steps
// (A = 2 Z, B = 1) merged pairwise level by level. Built on the processor, read by the
// step shader from an integer texture, bit for bit.

#include <vector>

#include "gl_types.h"

constexpr int bla_max_levels = 24;  // BLA_MAX_LEVELS of the shaders
constexpr int bla_width = 4096;     // ORBIT_WIDTH of the shaders: texels a row
constexpr int bla_unit = texture_unit_bla;

// One jump as three texels of two doubles: A, B, then R and a pad.
struct bla_entry {
  double a[2], b[2], r, pad;
};

struct bla_table {
  GLuint tex;
  int levels;                  // levels 1 .. levels are built; 0 when none
  int offset[bla_max_levels];  // first entry of level j + 1
  int rows;                    // texture rows allocated
  std::vector<bla_entry> entries;
};

void bla_begin(bla_table *t);
void bla_end(bla_table *t);
// Builds the jumps for the orbit (len entries of re, im), for offsets |dc| <= cmax and
// relative error epsilon. Level j holds the jumps from every multiple m of 2^j with
// m + 2^j < len. Needs no OpenGL.
void bla_build(bla_table *t, const double *orbit, int len, double cmax, double epsilon);
// Sends the table to its texture, on texture unit bla_unit.
void bla_upload(bla_table *t);
// Uploads rows of texels (two doubles each, bla_width a row) into a texture bound to
// the active unit, growing it when they do not fit.
void bla_texture_upload(GLuint tex, int *rows, const double *texels, long long count);
