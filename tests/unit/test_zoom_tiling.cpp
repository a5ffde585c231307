/*
 * The tests drive two iterators through the same cycle: begin, next until it returns false, end.
 * Zoom steps through frames, keeping the centre while the radius shrinks from frame to frame;
 * tiling cuts one view into a grid and reports a centre and radius for each tile. Both write their
 * results into mpfr fields of the caller's struct, which the tests read between calls. Exact
 * comparisons are used where the expected value is a power of two or an unchanged input, and
 * tolerances where rounding can enter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <mpfr.h>

#include "platform/logging.h"
#include "shell/tiling.h"
#include "shell/zoom.h"

namespace {

// Owns three mpfr values for its scope. At 53 bits they match a double's precision, so mpfr_set_d
// loses nothing and exact comparisons with the inputs hold.
struct view {
  mpfr_t x, y, r;
  view(double cx, double cy, double radius) {
    // The argument list is variadic and ends at a null pointer; the cast makes sure a pointer, not
    // an int, is passed.
    mpfr_inits2(53, x, y, r, (mpfr_ptr)0);
    mpfr_set_d(x, cx, MPFR_RNDN);
    mpfr_set_d(y, cy, MPFR_RNDN);
    mpfr_set_d(r, radius, MPFR_RNDN);
  }
  ~view() { mpfr_clears(x, y, r, (mpfr_ptr)0); }
};

double d(const mpfr_t x) { return mpfr_get_d(x, MPFR_RNDN); }

TEST(Zoom, OneFrameAtRadius128) {
  view v(-0.75, 0.1, 2);
  zoom z;
  zoom_begin(&z, 1, v.x, v.y);
  EXPECT_EQ(z.frame, -1);
  ASSERT_TRUE(zoom_next(&z));
  EXPECT_EQ(z.frame, 0);
  EXPECT_EQ(d(z.radius), 128);
  EXPECT_EQ(d(z.centerx), -0.75);
  EXPECT_EQ(d(z.centery), 0.1);
  EXPECT_FALSE(zoom_next(&z));
  // The refused step must leave the last frame's radius in place.
  EXPECT_EQ(d(z.radius), 128);
  zoom_end(&z);
}

// A factor of its own: frame k at start / factor^k, each frame from the start so that
// rounding does not pile up; factor 2 from a power of two stays exact.
TEST(Zoom, FactorFramesFromTheStartRadius) {
  const struct {
    double start, factor;
    int frames;
  } cases[] = {{2, std::pow(2, 1.0 / 30), 901}, {1e-3, 1.5, 50}, {0.5, 2, 64}};
  view v(-0.75, 0.1, 2);
  for (const auto &c : cases) {
    // Only the radius of this view is used; the zoom centre comes from v.
    view start(0, 0, c.start);
    zoom z;
    zoom_begin(&z, c.frames, v.x, v.y);
    zoom_set_factor(&z, start.r, c.factor);
    int frames = 0;
    while (zoom_next(&z)) {
      double want = c.start * std::pow(c.factor, -z.frame);
      // Comparing the ratio with 1 makes the tolerance relative; the radii get so small that an
      // absolute one would accept almost anything.
      EXPECT_NEAR(d(z.radius) / want, 1, 1e-13) << c.factor << " frame " << z.frame;
      EXPECT_EQ(mpfr_get_prec(z.radius), 53);
      frames++;
    }
    EXPECT_EQ(frames, c.frames);
    if (c.factor == 2) {
      // Start 0.5 is 2^-1 and 64 frames make 63 halvings, so the last radius is exactly 2^-64.
      EXPECT_EQ(mpfr_cmp_si_2exp(z.radius, 1, -1 - (c.frames - 1)), 0);
    }
    // thirty frames a halving: frame 900 is 2^-30 of the start
    if (c.frames == 901) {
      EXPECT_NEAR(d(z.radius) / (2 * std::pow(2, -30)), 1, 1e-12);
    }
    zoom_end(&z);
  }
}

TEST(Zoom, FortyFramesEndExactlyAtTwoToMinus32) {
  view v(0, 0, 2);
  mpfr_t cx;
  mpfr_init2(cx, 300);
  mpfr_set_str(cx, "-1.7499999999999999999999999999999999999999999999999999999999991", 10,
               MPFR_RNDN);
  zoom z;
  zoom_begin(&z, 40, cx, v.y);
  // The centre takes the precision of the input, while the radius stays at 53 bits.
  EXPECT_EQ(mpfr_get_prec(z.centerx), 300);
  EXPECT_EQ(mpfr_get_prec(z.radius), 53);
  int frames = 0;
  while (zoom_next(&z)) {
    // Frame 0 gives 2^7 = 128 and frame 39 gives 2^-32.
    EXPECT_EQ(mpfr_cmp_si_2exp(z.radius, 1, 7 - z.frame), 0) << z.frame;
    // Compared in mpfr, because d() would round away the digits beyond 53 bits.
    EXPECT_TRUE(mpfr_equal_p(z.centerx, cx));
    frames++;
  }
  EXPECT_EQ(frames, 40);
  EXPECT_EQ(mpfr_cmp_si_2exp(z.radius, 1, -32), 0);
  zoom_end(&z);
  mpfr_clear(cx);
}

struct tile_view {
  double x, y, r;
};

// Copies each tile out as doubles, since the next step overwrites the same record. Leaves the
// tiling exhausted; the caller still has to end it.
std::vector<tile_view> all_tiles(tiling *t) {
  std::vector<tile_view> v;
  while (tiling_next(t)) v.push_back({d(t->centerx), d(t->centery), d(t->radius)});
  return v;
}

TEST(Tiling, OneByOneIsTheWholeView) {
  view v(-0.75, 0.25, 2);
  tiling t;
  tiling_begin(&t, 1, 1, 640, 360, v.x, v.y, v.r);
  auto tiles = all_tiles(&t);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].x, -0.75);
  EXPECT_EQ(tiles[0].y, 0.25);
  EXPECT_EQ(tiles[0].r, 2);
  tiling_end(&t);
}

TEST(Tiling, TwoByTwoVisitsRowsFromTheTop) {
  view v(-0.75, 0, 2);
  tiling t;
  tiling_begin(&t, 2, 2, 640, 360, v.x, v.y, v.r);
  // Half a tile's width: tile radius 1 times 640/360. The column centres lie this far left and
  // right of the view's centre.
  const double k = 16.0 / 9;
  tile_view want[] = {{-0.75 - k, 1, 1}, {-0.75 + k, 1, 1}, {-0.75 - k, -1, 1}, {-0.75 + k, -1, 1}};
  int cols[] = {0, 1, 0, 1}, rows[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(tiling_next(&t));
    EXPECT_EQ(t.col, cols[i]);
    EXPECT_EQ(t.row, rows[i]);
    EXPECT_NEAR(d(t.centerx), want[i].x, 1e-15);
    EXPECT_NEAR(d(t.centery), want[i].y, 1e-15);
    EXPECT_EQ(d(t.radius), want[i].r);
    // Tile centres carry 8 bits more than the 53-bit view.
    EXPECT_EQ(mpfr_get_prec(t.centerx), 53 + 8);
  }
  // Past the last tile: false, and the record still describes the last tile.
  EXPECT_FALSE(tiling_next(&t));
  EXPECT_FALSE(tiling_next(&t));
  EXPECT_EQ(t.col, 1);
  EXPECT_EQ(t.row, 1);
  EXPECT_NEAR(d(t.centerx), -0.75 + k, 1e-15);
  EXPECT_NEAR(d(t.centery), -1, 1e-15);
  EXPECT_EQ(d(t.radius), 1);
  // The whole view's radius stays available beside the tile radius of 1.
  EXPECT_EQ(d(t.tiled_radius), 2);
  tiling_end(&t);
}

TEST(Tiling, ThreeColumnsKeepTheRadiusOnOneLine) {
  view v(-0.75, 0.5, 2);
  tiling t;
  tiling_begin(&t, 3, 1, 640, 360, v.x, v.y, v.r);
  auto tiles = all_tiles(&t);
  ASSERT_EQ(tiles.size(), 3u);
  // Neighbouring centres are one tile width (2 r * 640/360) apart.
  for (int c = 0; c < 3; ++c) {
    // Column 1 sits on the view's centre; column 0 is 7.11 to its left, at about -7.86.
    EXPECT_NEAR(tiles[c].x, -0.75 + (c - 1) * 2 * 2 * 640.0 / 360, 1e-14);
    EXPECT_EQ(tiles[c].y, 0.5);
    // The radius is divided by rows, not columns: one row keeps 2, where two rows gave 1.
    EXPECT_EQ(tiles[c].r, 2);
  }
  tiling_end(&t);
}

}  // namespace
