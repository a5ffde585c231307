#pragma once
// The order in which the 4^S in-block pixel positions of a sliced image are computed
// (an ordered-dither index matrix), on the processor and as two integer textures.

#include <cstdint>

#include "platform/config.h"
#include "platform/gl_types.h"

struct slice_coord {
  uint8_t i;  // to the right from the block's left edge
  uint8_t j;  // upward from the block's bottom edge
};

struct slice_table {
  uint16_t s0[1][1], s1[2][2], s2[4][4], s3[8][8], s4[16][16], s5[32][32], s6[64][64],
      s7[128][128], s8[256][256];
  slice_coord c0[1][1], c1[2][2], c2[4][4], c3[8][8], c4[16][16], c5[32][32], c6[64][64],
      c7[128][128], c8[256][256];
  GLuint s_tex;  // unit 4
  GLuint c_tex;  // unit 5
};

// Fills the processor tables only; no OpenGL. Returns none when memory runs out.
slice_table *slice_table_new_tables();
// The tables plus both textures, made and bound on units 4 and 5.
slice_table *slice_table_new();
void slice_table_delete(slice_table *t);
// Frees a table made by slice_table_new_tables.
void slice_table_delete_tables(slice_table *t);
void slice_table_coords(const slice_table *t, int slice, int n, int *i, int *j);

// Number table N(k) and position table P(k) of level k, as flat row-major arrays
// (entry [i][j] at i * 2^k + j).
const uint16_t *slice_table_numbers(const slice_table *t, int k);
const slice_coord *slice_table_positions(const slice_table *t, int k);
