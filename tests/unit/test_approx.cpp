/*
 * Checks the series that lets a perturbation render skip its first n iterations, using the
 * processor alone. A test builds an approx_fixture, whose run() computes coefficients for a
 * reference point and radius, leaving the skip in s.n and the coefficients as doubles in s.values.
 * The reference values and the per-pixel records are then derived from that state, so run() comes
 * before them. Results are held against hand-worked numbers or a high-precision iteration, and
 * some tests overwrite fields directly to reach extreme cases. DE is a global that changes the
 * record layout, so each fixture sets it for its own lifetime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <mpfr.h>

#include "perturb/fpxx_approx.h"
#include "log_capture.h"
#include "platform/logging.h"
#include "platform/utility.h"

namespace {

// Runs during static initialisation, so the log has a target before a test body starts; the comma
// expression gives the constant its value, and a target already set is kept.
const bool log_ready = (log_target = log_target ? log_target : stderr, true);

std::string str(const mpfr_t v) {
  char buf[256];
  mpfr_snprintf(buf, sizeof buf, "%.25Re", v);
  return buf;
}

// The approximation record with its numbers, a reference and a radius; DE as asked.
struct approx_fixture {
  fpxx_approx s{};
  mpfr_t refx, refy, radius;
  // Member initialisers run before the constructor body, so this holds the old DE before the body
  // overwrites it.
  bool saved_de = DE;
  approx_fixture(const char *x, const char *y, const char *r, mpfr_prec_t prec, bool de) {
    DE = de;
    fpxx_approx_numbers_begin(&s);
    mpfr_inits2(prec, refx, refy, (mpfr_ptr)nullptr);
    mpfr_init2(radius, 53);
    mpfr_set_str(refx, x, 10, MPFR_RNDN);
    mpfr_set_str(refy, y, 10, MPFR_RNDN);
    mpfr_set_str(radius, r, 10, MPFR_RNDN);
  }
  // Restoring DE here also covers a failed ASSERT, which returns from the test early.
  ~approx_fixture() {
    fpxx_approx_numbers_end(&s);
    mpfr_clears(refx, refy, radius, (mpfr_ptr)nullptr);
    DE = saved_de;
  }
  // Returns the log text, so a test can check both the reported skip and whether coefficients were
  // computed at all.
  std::string run(bool series) {
    return capture_log(LOG_INFO, [&] { fpxx_approx_coefficients(&s, radius, refx, refy, series); });
  }
};

}  // namespace

// The ratio limit is strict and the |Z'|^2 limit inclusive. The NaN rows also fix the form of the
// comparisons: z2 must reject on being greater than 5, since accepting on z2 <= 5 would turn a NaN
// away.
TEST(Approx, AcceptanceBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    double ratio, z2;
    bool accept;
  } rows[] = {
      {0.0, 0.0, true},
      {std::nextafter(1e-40, 0.0), 5.0, true},  // |Z'|^2 of exactly 5 is accepted
      {1e-40, 1.0, false},                     // a ratio of exactly 1e-40 is not
      {0.0, std::nextafter(5.0, 6.0), false},
      {nan, 1.0, false},
      {0.0, nan, true},  // only a ratio that is not a number rejects
      {std::numeric_limits<double>::infinity(), 1.0, false},
  };
  for (const auto &r : rows)
    EXPECT_EQ(fpxx_approx_accept(r.ratio, r.z2), r.accept) << r.ratio << " " << r.z2;
}

TEST(Approx, WithoutSeriesStartsAtDeltaC) {
  approx_fixture f("-0.75", "0.125", "1e-10", 120, true);
  std::string log = f.run(false);
  EXPECT_EQ(log, "INFO\tapprox skip: 0\n");
  EXPECT_EQ(f.s.n, 0);
  // With no series the polynomial is just delta z = delta c: A is 1 and the other five
  // coefficients are 0, as (real, imaginary) pairs.
  double want[6][2] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (int k = 0; k < 6; ++k)
    for (int l = 0; l < 2; ++l) EXPECT_EQ(f.s.values[k][l], want[k][l]) << k << "," << l;
  mpfr_t zx, zy, dzx, dzy;
  // Deliberately too narrow: the call must raise the precision to the reference's 120 bits, which
  // is checked below.
  mpfr_inits2(30, zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  fpxx_approx_reference(&f.s, zx, zy, dzx, dzy);
  EXPECT_TRUE(mpfr_equal_p(zx, f.refx) && mpfr_equal_p(zy, f.refy)) << str(zx) << " " << str(zy);
  EXPECT_EQ(mpfr_cmp_ui(dzx, 1), 0) << str(dzx);
  EXPECT_TRUE(mpfr_zero_p(dzy)) << str(dzy);
  for (mpfr_ptr v : {zx, zy, dzx, dzy}) EXPECT_EQ(mpfr_get_prec(v), 120);
  mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  const int stride = fpxx_approx_record_doubles();
  // The 7.0 filler makes any input slot that leaks into the output visible, as only the two offset
  // slots are set to real data.
  std::vector<double> in(2 * size_t(stride), 7.0), out(2 * size_t(stride));
  const double dc[2][2] = {{1e-11, -2e-11}, {3e-12, 0}};
  for (int k = 0; k < 2; ++k) in[size_t(k * stride)] = dc[k][0], in[size_t(k * stride + 1)] = dc[k][1];
  fpxx_approx_cpu_records(&f.s, in.data(), out.data(), 2);
  for (int k = 0; k < 2; ++k) {
    std::vector<double> want_rec(size_t(stride), 0.0);
    // Slots 0 and 1 carry the pixel offset, 4 and 5 the starting delta z. With A = 1 they are
    // equal: record 0 has 1e-11, -2e-11 in both places and zeros elsewhere.
    want_rec[0] = want_rec[4] = dc[k][0];
    want_rec[1] = want_rec[5] = dc[k][1];
    for (int l = 0; l < stride; ++l)
      EXPECT_EQ(out[size_t(k * stride + l)], want_rec[size_t(l)]) << "record " << k << " [" << l << "]";
  }
}

TEST(Approx, FirstCandidateRejected) {
  // Z' = 2^2 + 2 = 6 escapes the bound of 5 at once
  approx_fixture f("2", "0", "1e-10", 64, false);
  std::string log = f.run(true);
  EXPECT_EQ(log, "INFO\tapprox skip: 1\n");
  // The rejected step must leave no trace. Taking it would give A = 2*2*1 + 1 = 5 and B = 2*2*0 +
  // 1 = 1, instead of the 1 and 0 of iteration 1.
  EXPECT_EQ(f.s.n, 1);
  EXPECT_EQ(f.s.values[0][0], 1.0);
  EXPECT_EQ(f.s.values[1][0], 0.0);
  mpfr_t zx, zy, dzx, dzy;
  // Starts wider than the reference, so here the call has to lower the precision to 64.
  mpfr_inits2(200, zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  fpxx_approx_reference(&f.s, zx, zy, dzx, dzy);
  EXPECT_EQ(mpfr_cmp_ui(zx, 2), 0) << str(zx);
  EXPECT_EQ(mpfr_cmp_ui(dzx, 1), 0) << str(dzx);
  EXPECT_EQ(mpfr_get_prec(zx), 64);
  EXPECT_EQ(mpfr_get_prec(dzy), 64);
  mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
}

TEST(Approx, SeriesMatchesDirectIteration) {
  // The comparison orbit runs at T bits because differences near 1e-30 are later taken between
  // values near 1, which cancels about 30 digits.
  const mpfr_prec_t P = 200, T = 800;
  approx_fixture f("-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
                   "1e-30", P, true);
  f.run(true);
  const int n = f.s.n;
  ASSERT_GT(n, 100) << "skip too short to test anything";
  ASSERT_TRUE(fpxx_approx_fits_doubles(&f.s));
  // true orbits and derivatives of the reference and of pixels, at T bits
  auto iterate = [&](mpfr_t zx, mpfr_t zy, mpfr_t dx, mpfr_t dy, const mpfr_t cx,
                     const mpfr_t cy) {
    mpfr_t t, u;
    mpfr_inits2(T, t, u, (mpfr_ptr)nullptr);
    mpfr_set(zx, cx, MPFR_RNDN);  // iteration 1
    mpfr_set(zy, cy, MPFR_RNDN);
    mpfr_set_ui(dx, 1, MPFR_RNDN);
    mpfr_set_ui(dy, 0, MPFR_RNDN);
    // Iteration 1 is already in place, so n - 1 steps reach iteration n.
    for (int k = 1; k < n; ++k) {
      // The derivative goes first because it needs the old z; t and u hold both parts until
      // neither old component is needed any more.
      mpfr_fmms(t, zx, dx, zy, dy, MPFR_RNDN);  // dz <- 2 z dz + 1
      mpfr_fmma(u, zx, dy, zy, dx, MPFR_RNDN);
      mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
      mpfr_add_ui(dx, t, 1, MPFR_RNDN);
      mpfr_mul_2ui(dy, u, 1, MPFR_RNDN);
      mpfr_fmms(t, zx, zx, zy, zy, MPFR_RNDN);  // z <- z^2 + c
      mpfr_mul(u, zx, zy, MPFR_RNDN);
      mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
      mpfr_add(zx, t, cx, MPFR_RNDN);
      mpfr_add(zy, u, cy, MPFR_RNDN);
    }
    mpfr_clears(t, u, (mpfr_ptr)nullptr);
  };
  mpfr_t Zx, Zy, Dx, Dy, cx, cy, zx, zy, dx, dy, e, m;
  mpfr_inits2(T, Zx, Zy, Dx, Dy, cx, cy, zx, zy, dx, dy, e, m, (mpfr_ptr)nullptr);
  iterate(Zx, Zy, Dx, Dy, f.refx, f.refy);
  // the returned reference values are the orbit at iteration n
  mpfr_t rx, ry, rdx, rdy;
  mpfr_inits2(53, rx, ry, rdx, rdy, (mpfr_ptr)nullptr);
  fpxx_approx_reference(&f.s, rx, ry, rdx, rdy);
  mpfr_sub(e, rx, Zx, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(e, MPFR_RNDN)), 1e-25) << str(rx) << " vs " << str(Zx);
  // The derivative grows with the iterations, so its error is taken relative to its size, unlike
  // that of z.
  mpfr_sub(e, rdx, Dx, MPFR_RNDN);
  mpfr_div(e, e, Dx, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(e, MPFR_RNDN)), 1e-25) << str(rdx) << " vs " << str(Dx);
  const double r = 1e-30;
  // Two offsets on the rim along the axes, one at about 0.92 r and one near the centre, to cover
  // the disc the series was accepted for.
  const double deltas[][2] = {{r, 0}, {0, -r}, {-0.6 * r, 0.7 * r}, {1e-3 * r, 2e-3 * r}};
  const int stride = fpxx_approx_record_doubles();
  std::vector<double> in(4 * size_t(stride), 0.0), out(4 * size_t(stride));
  for (int k = 0; k < 4; ++k) {
    in[size_t(k * stride)] = in[size_t(k * stride + 4)] = deltas[k][0];
    in[size_t(k * stride + 1)] = in[size_t(k * stride + 5)] = deltas[k][1];
  }
  fpxx_approx_cpu_records(&f.s, in.data(), out.data(), 4);
  // The render evaluates them in place, in the buffer they were written to.
  std::vector<double> same = in;
  fpxx_approx_cpu_records(&f.s, same.data(), same.data(), 4);
  EXPECT_EQ(same, out);
  for (int k = 0; k < 4; ++k) {
    // The sum must be formed at T bits: in a double, -0.74 + 1e-30 would round back to the
    // reference and the difference would vanish.
    mpfr_add_d(cx, f.refx, deltas[k][0], MPFR_RNDN);
    mpfr_add_d(cy, f.refy, deltas[k][1], MPFR_RNDN);
    iterate(zx, zy, dx, dy, cx, cy);
    mpfr_sub(zx, zx, Zx, MPFR_RNDN);  // true differences
    mpfr_sub(zy, zy, Zy, MPFR_RNDN);
    mpfr_sub(dx, dx, Dx, MPFR_RNDN);
    mpfr_sub(dy, dy, Dy, MPFR_RNDN);
    const double *o = &out[size_t(stride * k)];
    EXPECT_EQ(o[2], double(n));
    struct {
      const char *what;
      mpfr_ptr re, im;
      double gre, gim;
    } checks[] = {{"z", zx, zy, o[4], o[5]}, {"dz", dx, dy, o[6], o[7]}};
    for (auto &c : checks) {
      // Dividing by the complex modulus keeps a component that happens to be near zero from
      // inflating the relative error.
      mpfr_hypot(m, c.re, c.im, MPFR_RNDN);
      mpfr_t er, ei;
      mpfr_inits2(T, er, ei, (mpfr_ptr)nullptr);
      mpfr_sub_d(er, c.re, c.gre, MPFR_RNDN);
      mpfr_sub_d(ei, c.im, c.gim, MPFR_RNDN);
      mpfr_hypot(e, er, ei, MPFR_RNDN);
      mpfr_div(e, e, m, MPFR_RNDN);
      double rel = mpfr_get_d(e, MPFR_RNDN);
      // 1e-15 is about four and a half double epsilons, so the result has to be right almost to
      // the last bit.
      EXPECT_LT(rel, 1e-15) << c.what << " for dc " << deltas[k][0] << " " << deltas[k][1]
                            << " after " << n << " iterations: series " << c.gre << " "
                            << c.gim << " true " << str(c.re) << " " << str(c.im)
                            << " relative error " << rel;
      mpfr_clears(er, ei, (mpfr_ptr)nullptr);
    }
  }
  mpfr_clears(Zx, Zy, Dx, Dy, cx, cy, zx, zy, dx, dy, e, m, rx, ry, rdx, rdy, (mpfr_ptr)nullptr);
}

// Magnitudes up to and including 1e144 fit, while NaN and infinity do not. Without DE the limit
// still holds for the first three coefficients.
TEST(Approx, PathChoice) {
  const double big = 1e144, above = std::nextafter(1e144, 1e300);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    bool de;
    int k, l;  // which coefficient double to set
    double value;
    bool gpu;
  } rows[] = {
      {true, 0, 0, big, true},     {true, 2, 1, -big, true},  {true, 1, 0, above, false},
      {true, 5, 1, -above, false}, {true, 4, 0, nan, false},  {true, 3, 1, INFINITY, false},
      {false, 2, 1, above, false}, {false, 3, 0, nan, true},  // U, V, W unused without DE
      {false, 5, 1, above, true},
  };
  for (const auto &r : rows) {
    // A fresh fixture for each row keeps one row's extreme value out of the next.
    approx_fixture f("0", "0", "1", 53, r.de);
    f.s.values[r.k][r.l] = r.value;
    EXPECT_EQ(fpxx_approx_fits_doubles(&f.s), r.gpu)
        << "DE " << r.de << " values[" << r.k << "][" << r.l << "] = " << r.value;
  }
}

TEST(Approx, ProcessorPathBeyondDoubles) {
  // coefficients far outside the range of doubles still give representable starts
  for (bool de : {true, false}) {
    approx_fixture f("-1", "0", "1e-300", 80, de);
    // Sets A to 1 and the rest to 0 first, so the terms not overwritten below contribute nothing.
    f.run(false);
    f.s.n = 1234;
    mpfr_set_str(f.s.a.x, "1e400", 10, MPFR_RNDN);  // A = 1e400
    mpfr_set_str(f.s.b.y, "1e700", 10, MPFR_RNDN);  // B = 1e700 i
    mpfr_set_str(f.s.u.x, "-3e450", 10, MPFR_RNDN);
    // The doubles are kept apart from the MPFR numbers, so the change must be copied by hand.
    // 1e400 becomes infinity, which is what makes the fit test fail.
    f.s.values[0][0] = mpfr_get_d(f.s.a.x, MPFR_RNDN);
    EXPECT_FALSE(fpxx_approx_fits_doubles(&f.s));
    const int stride = fpxx_approx_record_doubles();
    EXPECT_EQ(stride, de ? 14 : 12);
    std::vector<double> in(2 * stride, 5.0), out(2 * stride, 9.0);
    in[0] = 1e-300, in[1] = 0;
    in[stride] = 0, in[stride + 1] = 2e-300;
    fpxx_approx_cpu_records(&f.s, in.data(), out.data(), 2);
    // dc = 1e-300: z = 1e100 + 1e100 i; dc = 2e-300 i: z = 2e100 i - 4e100 i
    struct want {
      // The derivative is U dc: -3e450 * 1e-300 = -3e150, and -6e150 i for the second offset.
      // Since dc^2 is near 1e-600, below the range of doubles, the powers have to be formed in
      // MPFR too.
      double dcx, dcy, zx, zy, dzx, dzy;
    } w[2] = {{1e-300, 0, 1e100, 1e100, -3e150, 0}, {0, 2e-300, 0, -2e100, 0, -6e150}};
    for (int k = 0; k < 2; ++k) {
      const double *o = &out[k * stride];
      std::string where = std::string("DE ") + (de ? "on" : "off") + " record " + std::to_string(k);
      EXPECT_EQ(o[0], w[k].dcx) << where;
      EXPECT_EQ(o[1], w[k].dcy) << where;
      EXPECT_EQ(o[2], 1234.0) << where;
      EXPECT_EQ(o[3], 0.0) << where;
      EXPECT_NEAR(o[4], w[k].zx, 1e85) << where;
      EXPECT_NEAR(o[5], w[k].zy, 1e85) << where;
      if (de) {
        EXPECT_NEAR(o[6], w[k].dzx, 1e135) << where;
        EXPECT_NEAR(o[7], w[k].dzy, 1e135) << where;
      }
      // Without DE the two derivative slots are absent and later slots move down by two: 14 - 9
      // and 12 - 7 both leave five slots of history.
      EXPECT_EQ(o[de ? 8 : 6], 0.0) << where << ": err";
      for (int i = de ? 9 : 7; i < stride; ++i) EXPECT_EQ(o[i], 0.0) << where << ": cycle history";
    }
  }
}

TEST(Approx, VanishingPixelOffsetMarksTooDeep) {
  approx_fixture f("0.3", "0", "1e-320", 80, true);
  f.run(true);
  EXPECT_FALSE(f.s.too_deep);
  // 5e-324 is the smallest positive double; one nonzero component is enough for an offset not to
  // count as vanished.
  double zero[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, tiny[9] = {0, 5e-324, 0, 0, 0, 0, 0, 0, 0};
  struct row {
    const double *in;
    GLuint count;
    int pass;
    bool deep;
  } rows[] = {{tiny, 1, 0, false}, {zero, 1, 1, false}, {zero, 0, 0, false}, {zero, 1, 0, true}};
  // Pass 0, at least one record and a zero offset are needed together. The row that sets the flag
  // stays last, because the check after the loop needs it set to show that run() clears it.
  for (const auto &r : rows) {
    f.s.too_deep = false;
    std::string log = capture_log(LOG_WARN, [&] { fpxx_approx_check_depth(&f.s, r.in, r.count, r.pass); });
    EXPECT_EQ(f.s.too_deep, r.deep) << "pass " << r.pass << " count " << r.count << " dc.y " << r.in[1];
    EXPECT_EQ(log, r.deep ? "WARN\tapprox delta(z)_0 == 0, rendering will probably fail\n" : "");
  }
  f.run(true);
  EXPECT_FALSE(f.s.too_deep) << "a new reference clears the flag";
}

TEST(Approx, SkipIsBoundedInsideTheSet) {
  // the period-2 nucleus never escapes and a vanishing radius never stops the series
  approx_fixture f("-1", "0", "1e-320", 53, false);
  f.run(true);
  EXPECT_EQ(f.s.n, fpxx_approx_max_skip);
  // The orbit -1, 0, -1, ... keeps the coefficients small however long it runs: A alternates
  // between 1 and -1, and B stays within -1 to 1.
  EXPECT_TRUE(fpxx_approx_fits_doubles(&f.s)) << f.s.values[0][0] << " " << f.s.values[1][0];
}

TEST(Approx, LaterSlicesReuseTheFirstSlicesCoefficients) {
  approx_fixture f("-0.75", "0.1", "1e-8", 100, true);
  mpfr_t other, zx, zy, dzx, dzy;
  mpfr_init2(other, 100);
  mpfr_set_str(other, "0.25", 10, MPFR_RNDN);
  mpfr_inits2(53, zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
  const fpxx_approx_start start = {zx, zy, dzx, dzy};
  // no buffers: only the processor side runs
  fpxx_approx_desc first = {.records = 0, .query = 0, .pass = 0,
                            .radius = &f.radius, .refx = &f.refx, .refy = &f.refy,
                            .series_approx = true, .initial_slice = true};
  capture_log(LOG_INFO, [&] { EXPECT_TRUE(fpxx_approx_prepare(&f.s, &first, &start)); });
  int n = f.s.n;
  double a = f.s.values[0][0], zre = mpfr_get_d(zx, MPFR_RNDN);
  // A skip above 1 can be told apart from the 0 that a run without the series gives, so reuse is
  // really tested.
  ASSERT_GT(n, 1);
  std::string log = capture_log(LOG_INFO, [&] {
    fpxx_approx_desc later = {.records = 0, .query = 0, .pass = 0,
                              .radius = &f.radius, .refx = &other, .refy = &other,
                              .series_approx = false, .initial_slice = false};
    // Both the reference and the series flag differ from the first call. Had they been used, the
    // log would hold a skip line and n would drop to 0.
    fpxx_approx_prepare(&f.s, &later, &start);
  });
  EXPECT_EQ(log, "") << "no new coefficients";
  EXPECT_EQ(f.s.n, n);
  EXPECT_EQ(f.s.values[0][0], a);
  EXPECT_EQ(mpfr_get_d(zx, MPFR_RNDN), zre);
  EXPECT_EQ(mpfr_get_prec(dzx), 100);
  mpfr_clears(other, zx, zy, dzx, dzy, (mpfr_ptr)nullptr);
}
