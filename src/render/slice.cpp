/*
 * Builds, for each block level k, a table giving every position in a 2^k by 2^k block its turn,
 * and the inverse table from turn to position. Each level's numbers derive from the level below,
 * and the positions from the finished numbers, so the filling order matters. Both sets are then
 * uploaded as mip chains in which mip l holds level slice_max - l, while slice_table_coords reads
 * the inverse on the processor.
 */
#include <GL/glew.h>

#include "render/slice.h"

#include <cassert>
#include <new>

#include "platform/utility.h"

namespace {

constexpr int slice_max = SLICE_MAX;

// Gives any level as a flat row-major array, so that one loop can serve arrays of different sizes.
// A level outside 0 to 8 asserts, or yields null where asserts are off.
uint16_t *numbers(slice_table *t, int k) {
  switch (k) {
  case 0: return &t->s0[0][0];
  case 1: return &t->s1[0][0];
  case 2: return &t->s2[0][0];
  case 3: return &t->s3[0][0];
  case 4: return &t->s4[0][0];
  case 5: return &t->s5[0][0];
  case 6: return &t->s6[0][0];
  case 7: return &t->s7[0][0];
  case 8: return &t->s8[0][0];
  default: assert(! "invalid slice"); return nullptr;
  }
}

slice_coord *positions(slice_table *t, int k) {
  switch (k) {
  case 0: return &t->c0[0][0];
  case 1: return &t->c1[0][0];
  case 2: return &t->c2[0][0];
  case 3: return &t->c3[0][0];
  case 4: return &t->c4[0][0];
  case 5: return &t->c5[0][0];
  case 6: return &t->c6[0][0];
  case 7: return &t->c7[0][0];
  case 8: return &t->c8[0][0];
  default: assert(! "invalid slice"); return nullptr;
  }
}

}  // namespace

// The cast only lets both kinds of caller share one lookup; the result is const again.
const uint16_t *slice_table_numbers(const slice_table *t, int k) {
  return numbers(const_cast<slice_table *>(t), k);
}

const slice_coord *slice_table_positions(const slice_table *t, int k) {
  return positions(const_cast<slice_table *>(t), k);
}

slice_table *slice_table_new_tables() {
  slice_table *t = new (std::nothrow) slice_table{};
  if (!t) return nullptr;
  t->s0[0][0] = 0;
  t->s1[0][0] = 0;
  t->s1[0][1] = 2;
  t->s1[1][0] = 3;
  t->s1[1][1] = 1;
  // Level 2, position (1, 2): 4 * s1[1][0] + s1[0][1] = 12 + 2 = 14. Level 8 reaches 65535, the
  // most a uint16_t holds.
  for (int k = 2; k <= slice_max; ++k) {
    uint16_t *n = numbers(t, k);
    const uint16_t *m = numbers(t, k - 1);
    int size = 1 << k, half = size >> 1;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        // The lowest bits of the position give the most significant base-4 digit,
        // which spreads consecutive slices across the block.
        n[i * size + j] =
            uint16_t((1 << (2 * (k - 1))) * t->s1[i & 1][j & 1] + m[(i >> 1) * half + (j >> 1)]);
  }
  // Each number from 0 to 4^k - 1 occurs once in its level, so every position entry gets written.
  for (int k = 0; k <= slice_max; ++k) {
    const uint16_t *n = numbers(t, k);
    slice_coord *c = positions(t, k);
    int size = 1 << k;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) c[n[i * size + j]] = slice_coord{uint8_t(i), uint8_t(j)};
  }
  return t;
}

void slice_table_delete_tables(slice_table *t) { delete t; }

// Needs a current OpenGL context. When memory runs out it returns null before touching any OpenGL
// state.
slice_table *slice_table_new() {
  slice_table *t = slice_table_new_tables();
  if (!t) return nullptr;
  glGenTextures(1, &t->s_tex); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_slice_number); D;
  glBindTexture(GL_TEXTURE_2D, t->s_tex); D;
  for (int l = 0; l <= slice_max; ++l) {
    int size = 1 << (slice_max - l);
    // The row of a texel is i and its column j.
    glTexImage2D(GL_TEXTURE_2D, l, GL_R16UI, size, size, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 numbers(t, slice_max - l)); D;
  }
  // Integer textures with a linear filter count as incomplete on some drivers, and
  // fetches from an incomplete texture read zeros.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  glGenTextures(1, &t->c_tex); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_slice_coords); D;
  glBindTexture(GL_TEXTURE_2D, t->c_tex); D;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1); D;
  for (int l = 0; l <= slice_max; ++l) {
    int size = 1 << (slice_max - l);
    glTexImage2D(GL_TEXTURE_2D, l, GL_RG8UI, size, size, 0, GL_RG_INTEGER, GL_UNSIGNED_BYTE,
                 positions(t, slice_max - l)); D;
  }
  // Back to OpenGL's default, which other uploads may rely on.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  return t;
}

void slice_table_delete(slice_table *t) {
  assert(t && "t");
  glActiveTexture(GL_TEXTURE0 + texture_unit_slice_number); D;
  glBindTexture(GL_TEXTURE_2D, 0); D;
  glActiveTexture(GL_TEXTURE0 + texture_unit_slice_coords); D;
  glBindTexture(GL_TEXTURE_2D, 0); D;
  glDeleteTextures(1, &t->s_tex); D;
  glDeleteTextures(1, &t->c_tex); D;
  delete t;
}

// Turn n must lie below 4^slice. The row and column split recombines to n itself: at slice 2, n =
// 14 gives row 3, column 2, entry 14, which holds (1, 2).
void slice_table_coords(const slice_table *t, int slice, int n, int *i, int *j) {
  assert(t && "t");
  assert(0 <= slice && "0 <= slice");
  assert(slice <= SLICE_MAX && "slice <= SLICE_MAX");
  assert(0 <= n && "0 <= n");
  assert(n < (1 << (slice << 1)) && "n < (1 << (slice << 1))");
  assert(i && "i");
  assert(j && "j");
  int ii = n >> slice;
  int jj = n - (ii << slice);
  assert(0 <= ii && "0 <= ii");
  assert(ii < (1 << slice) && "ii < (1 << slice)");
  assert(0 <= jj && "0 <= jj");
  assert(jj < (1 << slice) && "jj < (1 << slice)");
  slice_coord c = slice_table_positions(t, slice)[(ii << slice) + jj];
  *i = c.i;
  *j = c.j;
}
