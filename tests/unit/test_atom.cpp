#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#include "perturb/atom.h"
#include "perturb/cancel.h"
#include "platform/logging.h"

namespace {

const bool log_ready = (log_target = log_target ? log_target : stderr, true);

struct mp {
  mpfr_t v;
  explicit mp(mpfr_prec_t p, const char *s = nullptr) {
    mpfr_init2(v, p);
    if (s) mpfr_set_str(v, s, 10, MPFR_RNDN);
  }
  mp(mpfr_prec_t p, double d) {
    mpfr_init2(v, p);
    mpfr_set_d(v, d, MPFR_RNDN);
  }
  ~mp() { mpfr_clear(v); }
  operator mpfr_ptr() { return v; }
  double d() const { return mpfr_get_d(v, MPFR_RNDN); }
  std::string str() const {
    char buf[512];
    mpfr_snprintf(buf, sizeof buf, "%.40Re", v);
    return buf;
  }
};

}  // namespace

TEST(Atom, BoxPeriod) {
  struct row {
    double cx, cy, r;
    unsigned maxperiod, period;
  } rows[] = {
      {0, 0, 0.1, 0, 0},        // no iterations allowed
      {0, 0, 0.1, 100, 1},      // the square itself surrounds 0
      {-1, 0, 0.1, 100, 2},     // period-2 bulb
      {-1, 0, 0.1, 1, 0},       // period 2 not allowed
      {-1.7548776662466927, 0, 1e-6, 100, 3},
      {0.3, 0.0, 1e-3, 100000, 0},  // beyond the cusp: corners escape
      {10, 10, 0.1, 100, 0},        // escapes at once
  };
  for (const auto &r : rows) {
    mp cx(61, r.cx), cy(61, r.cy), rr(53, r.r);
    EXPECT_EQ(boxperiod(cx, cy, rr, r.maxperiod), r.period)
        << "centre " << r.cx << " " << r.cy << " r " << r.r << " maxperiod " << r.maxperiod;
  }
}

TEST(Atom, EscapeTest) {
  struct row {
    double x, y;
    bool escaped;
  } rows[] = {
      {0, 0, false},          {1023.9999, -1023.9999, false}, {1024, 0, true},
      {0, -1024, true},       {-2000, 0, true},               {NAN, 0, true},
      {0, INFINITY, true},    {-INFINITY, 0, true},
  };
  for (const auto &r : rows) {
    mp x(53, r.x), y(53, r.y);
    EXPECT_EQ(did_escaped(x, y), r.escaped) << r.x << " " << r.y;
  }
}

TEST(Atom, CrossingAndWinding) {
  struct row {
    double ax, ay, bx, by;
    bool crosses;
  } rows[] = {
      {1, -1, 1, 1, true},     // crosses at +1
      {1, 1, 1, -1, true},     // the other way
      {-1, -1, -1, 1, false},  // crosses at -1
      {-1, -1, 1, 1, false},   // through the origin: t = 0
      {1, 1, 2, 3, false},     // stays above
      {1, 0, 1, 1, true},      // one end on the positive axis
      {-1, 0, -1, 1, false},   // one end on the negative axis
      {0, 0, 1, 1, false},     // one end at the origin
      {1, NAN, 1, 1, true},    // NaN counts as sign 0
  };
  for (const auto &r : rows) {
    mp ax(53, r.ax), ay(53, r.ay), bx(53, r.bx), by(53, r.by);
    EXPECT_EQ(crosses_positive_real_axis(ax, ay, bx, by), r.crosses)
        << "(" << r.ax << "," << r.ay << ") -> (" << r.bx << "," << r.by << ")";
  }
  mp m1(53, -1.0), p1(53, 1.0), p2(53, 2.0), p3(53, 3.0);
  EXPECT_TRUE(surrounds_origin(m1, m1, p1, m1, p1, p1, m1, p1));
  EXPECT_FALSE(surrounds_origin(p1, m1, p2, m1, p2, p1, p3, p1)) << "square right of 0";
  // a bow-tie crossing the positive axis twice does not surround
  EXPECT_FALSE(surrounds_origin(p1, m1, p2, p1, p2, m1, p1, p1));
}

TEST(Atom, NucleusAndSize) {
  struct row {
    int period;
    double x, y, nx, ny, size;
  } rows[] = {
      {1, 0.1, 0, 0, 0, 0.75},
      {2, -0.9, 0.05, -1, 0, 0.25},
  };
  for (const auto &r : rows) {
    mp x(61, r.x), y(61, r.y), z(53);
    EXPECT_EQ(muatom(r.period, x, y, z), 1) << "period " << r.period;
    EXPECT_NEAR(x.d(), r.nx, 1e-17) << x.str();
    EXPECT_NEAR(y.d(), r.ny, 1e-17) << y.str();
    EXPECT_NEAR(z.d(), r.size, 1e-15) << z.str();
    // a size near 1 is resolved after one refinement: 61 bits in, 122 out
    EXPECT_EQ(mpfr_get_prec(x), 122);
    EXPECT_EQ(mpfr_get_prec(y), 122);
    EXPECT_EQ(mpfr_get_prec(z), 53);
  }
}

TEST(Atom, SmallSizeNeedsMoreRefinements) {
  // with z at 200 bits, a size of 0.75 needs bits > 231: 61 -> 122 -> 244
  mp x(61, 0.1), y(61, 0.0), z(200);
  EXPECT_EQ(muatom(1, x, y, z), 1);
  EXPECT_EQ(mpfr_get_prec(x), 244);
  mp want(200, "0.75");
  EXPECT_EQ(mpfr_cmp(z, want), 0) << z.str();
}

TEST(Atom, DeepNucleusToFullPrecision) {
  // the period-3 nucleus on the real axis is the real root of c^3 + 2c^2 + c + 1
  const mpfr_prec_t bits = 400;
  mp root(2 * bits + 64, -1.75), f(2 * bits + 64), df(2 * bits + 64), t(2 * bits + 64);
  for (int i = 0; i < 20; ++i) {
    mpfr_add_ui(f, root, 2, MPFR_RNDN);  // ((c + 2) c + 1) c + 1
    mpfr_mul(f, f, root, MPFR_RNDN);
    mpfr_add_ui(f, f, 1, MPFR_RNDN);
    mpfr_mul(f, f, root, MPFR_RNDN);
    mpfr_add_ui(f, f, 1, MPFR_RNDN);
    mpfr_mul_ui(df, root, 3, MPFR_RNDN);  // (3c + 4) c + 1
    mpfr_add_ui(df, df, 4, MPFR_RNDN);
    mpfr_mul(df, df, root, MPFR_RNDN);
    mpfr_add_ui(df, df, 1, MPFR_RNDN);
    mpfr_div(t, f, df, MPFR_RNDN);
    mpfr_sub(root, root, t, MPFR_RNDN);
  }
  // a deep view 1e-100 wide, offset from the nucleus by a few widths
  mp cx(bits), cy(bits), r(53, 1e-100);
  mpfr_set(cx, root, MPFR_RNDN);
  mpfr_set_str(t, "3e-100", 10, MPFR_RNDN);
  mpfr_add(cx, cx, t, MPFR_RNDN);
  mpfr_set_str(cy, "-2e-100", 10, MPFR_RNDN);
  mpfr_set_d(r, 1e-99, MPFR_RNDN);
  ASSERT_EQ(boxperiod(cx, cy, r, 100000), 3u) << cx.str();
  EXPECT_EQ(muatom(3, cx, cy, r), 1);
  mpfr_sub(t, cx, root, MPFR_RNDN);
  mpfr_abs(t, t, MPFR_RNDN);
  EXPECT_LT(mpfr_get_exp(t), -(bits - 40)) << "nucleus " << cx.str() << " error " << t.str();
  EXPECT_TRUE(mpfr_zero_p(cy) || mpfr_get_exp(cy) < -(bits - 40)) << "imaginary part " << cy.str();
  EXPECT_GT(r.d(), 0.01) << r.str();
  EXPECT_LT(r.d(), 0.05) << r.str();
}

TEST(Atom, FailureStillWritesResults) {
  // period 0 makes the Newton quotient 0/0
  mp x(61, 0.1), y(61, 0.0), z(53, 1.0);
  EXPECT_EQ(muatom(0, x, y, z), 0);
  EXPECT_TRUE(mpfr_nan_p(x)) << x.str();
  EXPECT_TRUE(mpfr_nan_p(z)) << "no refinement finished: " << z.str();
  EXPECT_EQ(mpfr_get_prec(x), 61);
  EXPECT_EQ(mpfr_get_prec(z), 53);
}

TEST(Atom, DeepMinibrotNucleusIsPeriodic) {
  // a view deep in the seahorse valley: the period found there has a nucleus whose
  // orbit returns to 0, to the working precision, after exactly that many iterations
  const mpfr_prec_t bits = 240;
  mp cx(bits, "-0.743643887037158704752191506114774"), cy(bits, "0.131825904205311970493132056385139");
  mp r(53, 1e-30);
  unsigned p = boxperiod(cx, cy, r, 100000);
  ASSERT_GT(p, 3u);
  mp nx(bits), ny(bits), size(53);
  mpfr_set(nx, cx, MPFR_RNDN);
  mpfr_set(ny, cy, MPFR_RNDN);
  ASSERT_EQ(muatom(int(p), nx, ny, size), 1) << "period " << p;
  mpfr_prec_t out = mpfr_get_prec(nx);
  EXPECT_GE(out, 2 * bits);
  // z_p(N) and its derivative at the output precision
  mp zx(out, 0.0), zy(out, 0.0), dx(out, 0.0), dy(out, 0.0), t(out), u(out);
  for (unsigned i = 0; i < p; ++i) {
    mpfr_fmms(t, zx, dx, zy, dy, MPFR_RNDN);
    mpfr_fmma(u, zx, dy, zy, dx, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add_ui(dx, t, 1, MPFR_RNDN);
    mpfr_mul_2ui(dy, u, 1, MPFR_RNDN);
    mpfr_fmms(t, zx, zx, zy, zy, MPFR_RNDN);
    mpfr_mul(u, zx, zy, MPFR_RNDN);
    mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
    mpfr_add(zx, t, nx, MPFR_RNDN);
    mpfr_add(zy, u, ny, MPFR_RNDN);
  }
  // the Newton step that would still move N
  mpfr_hypot(t, zx, zy, MPFR_RNDN);
  mpfr_hypot(u, dx, dy, MPFR_RNDN);
  mpfr_div(t, t, u, MPFR_RNDN);
  EXPECT_TRUE(mpfr_zero_p(t) || mpfr_get_exp(t) < -(bits - 40))
      << "period " << p << " nucleus " << nx.str() << " " << ny.str() << " step " << t.str();
  // the nucleus lies near the view and the component is tiny
  mpfr_sub(t, nx, cx, MPFR_RNDN);
  EXPECT_LT(std::fabs(t.d()), 1e-28) << "period " << p << " nucleus " << nx.str();
  EXPECT_GT(size.d(), 0.0);
  EXPECT_LT(size.d(), 1e-20) << "period " << p << " size " << size.str();
}

namespace {

// The seahorse-valley view of the test above, whose component is resolved.
const char *const seahorse_x = "-0.743643887037158704752191506114774";
const char *const seahorse_y = "0.131825904205311970493132056385139";
// A spiral 1e-20 across, whose period's component is far smaller than a pixel there.
const char *const spiral_x = "-0.10109636384562216102578544573862256546380544282625";
const char *const spiral_y = "0.95628651080914150077109605772997743580983333651053";

bool always(void *) { return true; }

// A view the searches start from: its centre, the working precision and the radius.
struct atom_view {
  const char *x, *y;
  mpfr_prec_t bits;
  double r;
};
// Views whose component size resolves at their precision.
const atom_view resolvable[] = {
    {"0.1", "0", 61, 0.1},
    {"-0.9", "0.05", 61, 0.2},
    {seahorse_x, seahorse_y, 240, 1e-30},
};

}  // namespace

// Within the bounds the search gives what it gives without them, bit for bit; a size
// too small to resolve at the working precision is given up as the unbounded search
// gives it up, only sooner.
TEST(Atom, BoundedSearchAgreesWhereItFits) {
  std::vector<atom_view> rows(std::begin(resolvable), std::end(resolvable));
  rows.push_back({spiral_x, spiral_y, 91, 1e-20});  // size not resolved: both give up
  for (const auto &r : rows) {
    mp cx(r.bits, r.x), cy(r.bits, r.y), rr(53, r.r);
    unsigned p = boxperiod(cx, cy, rr, 100000);
    ASSERT_GT(p, 0u) << r.x;
    mp ax(r.bits, r.x), ay(r.bits, r.y), az(53), bx(r.bits, r.x), by(r.bits, r.y), bz(53);
    int plain = muatom(int(p), ax, ay, az);
    muatom_bounds bounds = {.stop = nullptr, .max_work = 1LL << 24, .size_estimated = true};
    EXPECT_EQ(muatom(int(p), bx, by, bz, &bounds), plain) << r.x;
    EXPECT_FALSE(bounds.size_estimated);
    EXPECT_EQ(mpfr_get_prec(bx), mpfr_get_prec(ax)) << r.x;
    EXPECT_TRUE(mpfr_equal_p(ax, bx) && mpfr_equal_p(ay, by)) << ax.str() << " " << bx.str();
    EXPECT_TRUE(mpfr_equal_p(az, bz) || (mpfr_nan_p(az) && mpfr_nan_p(bz))) << az.str();
  }
}

// Past the work bound the nucleus is found as before, the size is estimated within a
// small factor of the bond point's distance, and the precision stays.
TEST(Atom, SizeEstimatedPastTheWorkBound) {
  for (const auto &r : resolvable) {
    mp cx(r.bits, r.x), cy(r.bits, r.y), rr(53, r.r);
    unsigned p = boxperiod(cx, cy, rr, 100000);
    mp ax(r.bits, r.x), ay(r.bits, r.y), size(53), bx(r.bits, r.x), by(r.bits, r.y), est(53);
    ASSERT_EQ(muatom(int(p), ax, ay, size), 1);
    muatom_bounds bounds = {.stop = nullptr, .max_work = 1, .size_estimated = false};
    EXPECT_EQ(muatom(int(p), bx, by, est, &bounds), 1) << r.x;
    EXPECT_TRUE(bounds.size_estimated);
    EXPECT_EQ(mpfr_get_prec(bx), r.bits);
    mpfr_sub(cx, ax, bx, MPFR_RNDN);
    EXPECT_TRUE(mpfr_zero_p(cx) || mpfr_get_exp(cx) < -(r.bits - 40)) << bx.str();
    double ratio = est.d() / size.d();
    EXPECT_GT(ratio, 0.25) << r.x << " estimate " << est.str() << " size " << size.str();
    EXPECT_LT(ratio, 4.0) << r.x << " estimate " << est.str() << " size " << size.str();
  }
}

// In the seahorse valley at 5e-15 the bond stage at the view's 72 bits settles on a point
// 1.8e-12 from a period 3019 nucleus whose size is about 1e-26: taken as the size, it
// made the whole view interior. Such a bond point is no size of the component; the
// search refines on, to the component's own.
TEST(Atom, BondPointFarBeyondTheEstimateIsNoSize) {
  mp cx(72, "-0.743643887037151"), cy(72, "0.131825904205330"), r(53, 5e-15);
  unsigned p = boxperiod(cx, cy, r, 100000);
  ASSERT_EQ(p, 3019u);
  muatom_bounds bounds = {.stop = nullptr, .max_work = 1LL << 24, .size_estimated = true};
  EXPECT_EQ(muatom(int(p), cx, cy, r, &bounds), 1);
  EXPECT_TRUE(mpfr_number_p(r));
  EXPECT_LT(r.d(), 1e-25) << r.str();
  EXPECT_GT(r.d(), 1e-28) << r.str();
  EXPECT_FALSE(bounds.size_estimated);
  EXPECT_GT(mpfr_get_prec(cx), 72);
}

TEST(Atom, SearchGivesUpWhenCancelled) {
  cancel stop;
  cancel_begin(&stop, always, nullptr);
  mp cx(240, seahorse_x), cy(240, seahorse_y), r(53, 1e-30);
  EXPECT_EQ(boxperiod(cx, cy, r, 100000, &stop), 0u);
  EXPECT_TRUE(cancel_is_raised(&stop));
  cancel_reset(&stop);
  EXPECT_FALSE(cancel_is_raised(&stop));
  muatom_bounds bounds = {.stop = &stop, .max_work = 0, .size_estimated = false};
  EXPECT_EQ(muatom(1000, cx, cy, r, &bounds), 0);
  EXPECT_TRUE(cancel_is_raised(&stop));
  // A record raised from elsewhere stops the work without asking its check.
  cancel other;
  cancel_begin(&other, nullptr, nullptr);
  EXPECT_FALSE(cancel_raised(&other));
  cancel_raise(&other);
  EXPECT_TRUE(cancel_raised(&other));
  EXPECT_FALSE(cancel_raised(nullptr));
}

namespace {

// The period search a period at a time, each corner after the other, as it was before
// its corners had threads of their own: the search must give what this gives.
unsigned boxperiod_serial(const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                          unsigned maxperiod) {
  mpfr_prec_t p = mpfr_get_prec(cx);
  const int sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  std::vector<mp> c, z;
  c.reserve(8);
  z.reserve(8);
  for (int k = 0; k < 4; ++k) {
    c.emplace_back(p);
    c.emplace_back(p);
    (sx[k] < 0 ? mpfr_sub : mpfr_add)(c[2 * k], cx, r, MPFR_RNDN);
    (sy[k] < 0 ? mpfr_sub : mpfr_add)(c[2 * k + 1], cy, r, MPFR_RNDN);
    z.emplace_back(p, 0.0);
    z.emplace_back(p, 0.0);
  }
  mp t(p);
  for (unsigned period = 1; period <= maxperiod && period != 0; ++period) {
    for (int k = 0; k < 4; ++k) {
      mpfr_ptr x = z[2 * k], y = z[2 * k + 1];
      mpfr_fmms(t, x, x, y, y, MPFR_RNDN);
      mpfr_mul(y, x, y, MPFR_RNDN);
      mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
      mpfr_add(y, y, c[2 * k + 1], MPFR_RNDN);
      mpfr_add(x, t, c[2 * k], MPFR_RNDN);
      if (did_escaped(x, y)) return 0;
    }
    if (surrounds_origin(z[0], z[1], z[2], z[3], z[4], z[5], z[6], z[7])) return period;
  }
  return 0;
}

// Asks give up from the second on, and remember the threads that asked.
struct asks {
  int count = 0;
  std::vector<std::thread::id> threads;
};
bool second_ask(void *data) {
  asks *a = static_cast<asks *>(data);
  a->threads.push_back(std::this_thread::get_id());
  return ++a->count >= 2;
}

}  // namespace

// The corners iterated on threads of their own, a chunk of periods ahead of the tests,
// give the period the serial search gives: low periods found before the helpers start,
// higher ones, an escaping corner, and searches that end at maxperiod, exactly there.
TEST(Atom, BoxPeriodOnThreadsAsSerial) {
  // Just outside the cardioid at the root of its 1/3000 bulb.
  const char *bulb_x = "0.25000109661990522", *bulb_y = "2.2967587168069847e-09";
  struct row {
    const char *x, *y;
    mpfr_prec_t bits;
    double r;
    unsigned maxperiod, period;
  } rows[] = {
      {spiral_x, spiral_y, 124, 1e-30, 100000, 240},
      {bulb_x, bulb_y, 80, 1e-9, 100000, 3000},
      {bulb_x, bulb_y, 80, 1e-9, 3000, 3000},
      {bulb_x, bulb_y, 80, 1e-9, 2999, 0},
      {bulb_x, bulb_y, 80, 1e-10, 100000, 9000},
      {"0.250001", "0", 80, 1e-12, 100000, 0},  // a corner escapes after thousands
      {"-0.5", "0.1", 53, 1e-15, 5000, 0},      // attracted to a fixed point: none
      {"-0.5", "0.1", 800, 1e-15, 3001, 0},     // smaller chunks at high precision
  };
  for (const auto &r : rows) {
    mp cx(r.bits, r.x), cy(r.bits, r.y), rr(53, r.r);
    const unsigned serial = boxperiod_serial(cx, cy, rr, r.maxperiod);
    EXPECT_EQ(serial, r.period) << r.x << " " << r.y << " r " << r.r;
    EXPECT_EQ(boxperiod(cx, cy, rr, r.maxperiod), serial)
        << r.x << " " << r.y << " r " << r.r << " maxperiod " << r.maxperiod;
  }
}

// A search with no end gives up once its record says so, asked on the calling thread
// only, while the helpers iterate.
TEST(Atom, BoxPeriodGivesUpWhileHelpersIterate) {
  asks a;
  cancel stop;
  cancel_begin(&stop, second_ask, &a);
  mp cx(53, -0.5), cy(53, 0.1), r(53, 1e-15);
  EXPECT_EQ(boxperiod(cx, cy, r, ~0u, &stop), 0u);
  EXPECT_TRUE(cancel_is_raised(&stop));
  EXPECT_EQ(a.count, 2);
  for (std::thread::id id : a.threads) EXPECT_EQ(id, std::this_thread::get_id());
}
