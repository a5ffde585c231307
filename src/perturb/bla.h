#pragma once
// Bilinear approximation of the perturbed iteration: for a reference orbit Z, jumps of
// 2^j iterations z <- A z + B dc, valid while |z| < R, made from single steps
// (A = 2 Z, B = 1) merged pairwise level by level. Built on the processor, read by the
// step shader from integer buffer textures, bit for bit.

#include <cstdint>
#include <vector>

#include "platform/buffer_store.h"
#include "platform/config.h"
#include "platform/gl_types.h"

constexpr int bla_unit = texture_unit_bla;
constexpr int bla_parts_unit = texture_unit_bla_parts;

// One jump as a head, one texel: R's mantissa as a float and the exponents of two of R,
// A and B; and its parts, two texels: the mantissas of A and B (two doubles each). Deep
// views have jumps whose A and B overflow a double and radii that underflow one. The
// heads are a buffer of their own, apart from the parts: the step pass reads many heads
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
  buffer_store store;
};

// Makes the buffer and its texture on the active texture unit (empty).
void texel_buffer_begin(texel_buffer *t);
void texel_buffer_end(texel_buffer *t);
// Makes the buffer hold at least count texels, its content lost when it grows (it grows
// with room: where stores are mappings, to the most a buffer texture holds, once); the
// texture must be bound on the active unit.
void texel_buffer_reserve(texel_buffer *t, long long count);
// Writes count texels from `texels` at texel `at`.
void texel_buffer_write(texel_buffer *t, long long at, const void *texels, long long count);
// The texels a buffer texture may hold in this context.
long long texel_buffer_max();

// The jump of level j >= 1 from m (a multiple of 2^j) is at position m + 2^(j-1) - 1, as
// a binary tree numbers its nodes in order: the positions of an orbit's jumps do not
// depend on its length, so a table grows by what its orbit grew, and the levels of one m
// lie together.
inline long long bla_position(int j, long long m) { return m + (1LL << (j - 1)) - 1; }

// The last jump of a level as built, for the table's next growth to merge with.
struct bla_tail {
  double ax, ay, bx, by, r;
  long ae, be, re;
  bool no_jump;  // plain tables: neither this jump nor a longer one from its m is taken
};

struct bla_table {
  texel_buffer texels;         // the heads, by position
  texel_buffer part_texels;    // the parts, two texels a position
  int len;                     // orbit entries the table was built for
  bool plain;                  // heads hold their radii as doubles
  int levels;                  // levels 1 .. levels are built; 0 when none
  std::vector<bla_head> heads;  // by position
  std::vector<bla_parts> parts;
  // What the build was for: a longer orbit with the same keeps every jump built.
  double epsilon, cmax_m;
  long cmax_e;
  std::vector<bla_tail> tails;  // of levels 1 .. levels
  long long dirty_from;         // the first position built since the last upload
};

void bla_begin(bla_table *t);
void bla_end(bla_table *t);
// Builds the jumps for the orbit (len entries of re, im), for offsets |dc| <= cmax and
// relative error epsilon, cmax given as cmax_m 2^cmax_e. Level j holds the jumps from
// every multiple m of 2^j with m + 2^j < len. A table built before for a start of the
// same orbit, with the same bounds, keeps its jumps and gains only the new ones, the
// same as a build from nothing. Needs no OpenGL.
// A radius never grows from a level to the next at the same m, so the step pass may
// test any level first. With `plain` (differences within a double's range) a jump whose
// A or B a double cannot hold gets radius 0, and so does every longer one from its m.
// Gives up between levels when `stop` says so (the table is then incomplete, and the
// next build starts from nothing). False when there is no memory for it: it is then empty.
struct cancel;
bool bla_build(bla_table *t, const double *orbit, int len, double cmax_m, long cmax_e,
               double epsilon, bool plain, cancel *stop = nullptr);
// The jump of level j from orbit index m, its parts as plain numbers (A and B may be
// infinite, R zero where a double cannot hold them), for inspection.
void bla_get(const bla_table *t, int j, int m, double a[2], double b[2], double *r);
double bla_head_radius(const bla_table *t, const bla_head &h);
// Sends what `from` built since its last upload to `to`'s textures (on texture units
// bla_unit and bla_parts_unit), and its size to `to`: the same table when it has
// textures of its own.
void bla_upload(bla_table *to, bla_table *from);
