#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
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
        const bla_head &h = t.heads[size_t(bla_position(j, (long long)i << j))];
        const bool big = std::max(h.ea, h.eb) > 1023;
        none += big;
        if (bla_head_radius(&t, h) != 0 && big) ++wide;
        if (j > 1 && radius_less(t, t.heads[size_t(bla_position(j - 1, (long long)i << j))], h))
          ++grown;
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

// A table grown with its orbit, a piece at a time as the passes ask for it, holds the
// same jumps as one built for the whole orbit at once, bit for bit, and says which
// positions each growth wrote.
TEST(Bla, GrownTableEqualsOneBuiltWhole) {
  struct row {
    const char *name;
    double cx, cy;
    long cmax_e;
    bool plain;
  } rows[] = {
      {"the tip, plain", -2, 0, -4000, true},
      {"a spiral, scaled", -0.7436438870371587, 0.1318259042053120, -60, false},
  };
  const int lengths[] = {5, 6, 100, 1025, 1537, 40000, 70001};
  const int len = lengths[std::size(lengths) - 1];
  for (const row &w : rows) {
    const std::vector<double> orbit = orbit_of(w.cx, w.cy, len);
    bla_table whole{}, grown{};
    bla_build(&whole, orbit.data(), len, 1.0, w.cmax_e, 0x1p-25, w.plain);
    for (int l : lengths) {
      const std::vector<bla_head> before = grown.heads;
      bla_build(&grown, orbit.data(), l, 1.0, w.cmax_e, 0x1p-25, w.plain);
      // Positions before dirty_from are as they were.
      const size_t keep = size_t(std::min<long long>(grown.dirty_from, (long long)before.size()));
      if (keep > 0) {
        EXPECT_EQ(0, std::memcmp(before.data(), grown.heads.data(), keep * sizeof(bla_head)))
            << w.name << " at " << l;
      }
      grown.dirty_from = LLONG_MAX;
    }
    EXPECT_EQ(grown.levels, whole.levels) << w.name;
    ASSERT_EQ(grown.heads.size(), whole.heads.size()) << w.name;
    EXPECT_EQ(0, std::memcmp(grown.heads.data(), whole.heads.data(),
                             whole.heads.size() * sizeof(bla_head)))
        << w.name;
    EXPECT_EQ(0, std::memcmp(grown.parts.data(), whole.parts.data(),
                             whole.parts.size() * sizeof(bla_parts)))
        << w.name;
    // A different bound is a different table: built anew, not grown.
    bla_build(&grown, orbit.data(), len, 1.0, w.cmax_e - 1, 0x1p-25, w.plain);
    EXPECT_EQ(grown.dirty_from, 0) << w.name;
  }
}
