#pragma once
// Bilinear approximation of the perturbed iteration: for a reference orbit Z, jumps of
// 2^j iterations z <- A z + B dc, valid while |z| < R, made from single steps
// (A = 2 Z, B = 1) merged pairwise level by level. Built on the processor, read by the
// step shader from an integer texture, bit for bit.

#include <cstdint>
#include <vector>

#include "platform/config.h"
#include "platform/gl_types.h"

constexpr int bla_unit = texture_unit_bla;

// One jump as a head, one texel: R's mantissa as a float and the exponents of two of R,
// A and B; and its parts, two texels: the mantissas of A and B (two doubles each). Deep
// views have jumps whose A and B overflow a double and radii that underflow one. The
// heads of all jumps come first, apart from the parts: the step pass reads many heads
// for every jump it takes, and the fewer cache lines they fill the faster it climbs.
struct bla_head {
  float r;
  int32_t er, ea, eb;
};
// In a plain table (differences within a double's range) a head's r and er hold the
// radius as one double instead, 0 where it is below a double's normal range (no
// difference is ever that small against its square): the step reads it without
// scaling. bla_head_radius gives it in either form.
static_assert(sizeof(bla_head) == 16, "one texel");
struct bla_parts {
  double a[2], b[2];
};
static_assert(sizeof(bla_parts) == 32, "two texels");

// Texels of two doubles each in a buffer, read by the step shader through a buffer
// texture: on llvmpipe a buffer texel costs about a third of a 2D texture's fetch.
struct texel_buffer {
  GLuint tex, buffer;
  long long capacity;  // texels the buffer holds
};

// Makes the buffer and its texture on the active texture unit (empty).
void texel_buffer_begin(texel_buffer *t);
void texel_buffer_end(texel_buffer *t);
// Makes the buffer hold at least count texels, its content lost when it grows; the
// texture must be bound on the active unit.
void texel_buffer_reserve(texel_buffer *t, long long count);
// Writes count texels from `texels` at texel `at`.
void texel_buffer_write(texel_buffer *t, long long at, const void *texels, long long count);
// The texels a buffer texture may hold in this context.
long long texel_buffer_max();

struct bla_table {
  texel_buffer texels;         // the heads of all entries, then their parts
  int len;                     // orbit entries the table was built for
  bool plain;                  // heads hold their radii as doubles
  int levels;                  // levels 1 .. levels are built; 0 when none
  int offset[bla_max_levels];  // first entry of level j + 1
  std::vector<bla_head> heads;
  std::vector<bla_parts> parts;
};

void bla_begin(bla_table *t);
void bla_end(bla_table *t);
// Builds the jumps for the orbit (len entries of re, im), for offsets |dc| <= cmax and
// relative error epsilon, cmax given as cmax_m 2^cmax_e. Level j holds the jumps from
// every multiple m of 2^j with m + 2^j < len. Needs no OpenGL.
// A radius never grows from a level to the next at the same m, so the step pass may
// test any level first. With `plain` (differences within a double's range) a jump whose
// A or B a double cannot hold gets radius 0, and so does every longer one from its m.
// Gives up between levels when `stop` says so (the table is then incomplete).
struct cancel;
void bla_build(bla_table *t, const double *orbit, int len, double cmax_m, long cmax_e,
               double epsilon, bool plain, cancel *stop = nullptr);
// The jump of level j from orbit index m, its parts as plain numbers (A and B may be
// infinite, R zero where a double cannot hold them), for inspection.
void bla_get(const bla_table *t, int j, int m, double a[2], double b[2], double *r);
double bla_head_radius(const bla_table *t, const bla_head &h);
// Sends the table to its texture, on texture unit bla_unit.
void bla_upload(bla_table *t);
