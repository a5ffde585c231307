#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "perturb/bla.h"

namespace {

// Z_0 = 0, Z_{k+1} = Z_k^2 + c, as re, im pairs.
std::vector<double> orbit_of(double cx, double cy, int len) {
  std::vector<double> o;
  double x = 0, y = 0;
  for (int k = 0; k < len; ++k) {
    o.push_back(x);
    o.push_back(y);
    const double t = x * x - y * y + cx;
    y = 2 * x * y + cy;
    x = t;
  }
  return o;
}

// r_a 2^e_a < r_b 2^e_b for radius mantissas in [0.5, 1) or 0, or as plain doubles.
bool radius_less(const bla_table &t, const bla_head &a, const bla_head &b) {
  if (t.plain) return bla_head_radius(&t, a) < bla_head_radius(&t, b);
  if (a.r == 0 || b.r == 0) return a.r == 0 && b.r != 0;
  return a.er != b.er ? a.er < b.er : a.r < b.r;
}

}  // namespace

// The step pass may test any level of a jump from m first: a longer jump from m never
// has a larger radius than a shorter one, and within a double's range none with a
// radius has parts that overflow one, nor does any longer jump from its m.
TEST(Bla, RadiiShrinkWithTheLevelAndPlainJumpsStayInRange) {
  struct row {
    const char *name;
    double cx, cy;
    long cmax_e;  // offsets up to 2^cmax_e
    bool plain;
    bool overflows;  // some jump's A leaves a double's range
  } rows[] = {
      // Tiny offsets keep radii through the levels where A overflows.
      {"the tip, plain", -2, 0, -4000, true, true},
      {"the tip, scaled", -2, 0, -4000, false, true},
      {"a spiral, plain", -0.7436438870371587, 0.1318259042053120, -60, true, false},
  };
  const int len = 4097;
  for (const row &w : rows) {
    const std::vector<double> orbit = orbit_of(w.cx, w.cy, len);
    bla_table t{};
    bla_build(&t, orbit.data(), len, 1.0, w.cmax_e, 0x1p-25, w.plain);
    ASSERT_GE(t.levels, 10) << w.name;
    int grown = 0, wide = 0, none = 0;
    for (int j = 1; j <= t.levels; ++j) {
      for (int i = 0; i < (len - 1) >> j; ++i) {
        const bla_head &h = t.heads[size_t(t.offset[j - 1] + i)];
        const bool big = std::max(h.ea, h.eb) > 1023;
        none += big;
        if (bla_head_radius(&t, h) != 0 && big) ++wide;
        if (j > 1 && radius_less(t, t.heads[size_t(t.offset[j - 2] + 2 * i)], h)) ++grown;
      }
    }
    EXPECT_EQ(grown, 0) << w.name;
    EXPECT_EQ(none > 0, w.overflows) << w.name;
    if (w.plain) {
      EXPECT_EQ(wide, 0) << w.name;
    } else {
      EXPECT_GT(wide, 0) << w.name << ": scaled jumps keep their radii";
    }
  }
}
