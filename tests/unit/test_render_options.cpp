/*
 * Checks how a view and an image height decide the number type used for rendering, how one options
 * record is copied into another, and how pixel positions map to the plane. FP64 is a global, so
 * the tests that switch it save it first and put it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <mpfr.h>

#include "render/render_options.h"
#include "platform/utility.h"

namespace {

// Owns its three MPFR numbers. Pass it by reference: a copy would share their storage and clear it
// a second time.
struct view {
  mpfr_t x, y, r;
  view(double cx, double cy, double radius, mpfr_prec_t prec = 53) {
    mpfr_init2(x, prec);
    mpfr_init2(y, prec);
    mpfr_init2(r, 53);
    mpfr_set_d(x, cx, MPFR_RNDN);
    mpfr_set_d(y, cy, MPFR_RNDN);
    mpfr_set_d(r, radius, MPFR_RNDN);
  }
  ~view() {
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(r);
  }
};

}  // namespace

// At height 720 the expected bits are 12 less the radius's binary exponent, rounded down: 2 gives
// 12 - 1 = 11, 2^-40 gives 52. Up to 23 bits fp32 is chosen and up to 52 fp64, the widths of the
// float and double fraction fields; with FP64 off every row stays at fp32.
TEST(RenderOptions, MethodFollowsTheBitsThatSeparatePixels) {
  struct row {
    double radius;
    int bits;
    render_method_t with_fp64;
  } rows[] = {
      {2.0, 11, render_method_fp32},
      {std::ldexp(1.0, -11), 23, render_method_fp32},
      {std::ldexp(1.0, -12), 24, render_method_fp64},
      {1e-10, 46, render_method_fp64},
      {std::ldexp(1.0, -40), 52, render_method_fp64},
      {std::ldexp(1.0, -41), 53, render_method_fpxx},
      {1e-100, 345, render_method_fpxx},
  };
  bool saved = FP64;
  for (const auto &r : rows) {
    view v(-0.75, 0.1, r.radius);
    EXPECT_EQ(pxbits(v.r, 720), r.bits) << r.radius;
    for (bool fp64 : {true, false}) {
      FP64 = fp64;
      render_options o;
      render_options_init(&o);
      // The height goes in before the location, since both decide the pixel size that the method
      // is chosen by.
      o.height = 720;
      render_options_set_location(&o, v.x, v.y, v.r);
      EXPECT_EQ(o.method, fp64 ? r.with_fp64 : render_method_fp32) << r.radius << " fp64 " << fp64;
      EXPECT_EQ(mpfr_cmp(o.radius, v.r), 0);
      render_options_end(&o);
    }
  }
  FP64 = saved;
  view v(0, 0, std::ldexp(1.0, -30));
  EXPECT_EQ(pxbits(v.r, 1024), 42);
}

// Past 52 bits the opt-in keeps double precision while a pixel spans four steps of a
// double at the view's largest coordinate.
TEST(RenderOptions, Fp64LongerWhileAPixelSpansFourSteps) {
  // A pixel is 2 * radius / 720 high: 1.78e-15 in the first row, against steps of 1.11e-16 for
  // doubles between 0.5 and 1, which makes 16.
  struct row {
    double x, y, radius;
    render_method_t longer;
  } rows[] = {
      {-0.743643887037151, 0.131825904205330, 6.4e-13, render_method_fp64},  // 16 steps
      {-0.743643887037151, 0.131825904205330, 1e-13, render_method_fpxx},    // 2.5 steps
      {1e-3, 1e-3, 1e-14, render_method_fp64},   // small coordinates have small steps
      {-1.999, 0, 1e-13, render_method_fpxx},     // large ones large steps
      {0, 0, 1e-200, render_method_fp64},
      {0, 0, 1e-280, render_method_fpxx},  // squares of the offsets would not be normal
  };
  bool saved = FP64;
  FP64 = true;
  for (const auto &r : rows) {
    view v(r.x, r.y, r.radius);
    for (bool longer : {false, true}) {
      render_options o;
      render_options_init(&o);
      o.width = 1280;
      o.height = 720;
      o.fp64_longer = longer;
      render_options_set_location(&o, v.x, v.y, v.r);
      EXPECT_EQ(o.method, longer ? r.longer : render_method_fpxx) << r.radius << " " << longer;
      render_options_end(&o);
    }
  }
  FP64 = saved;
}

TEST(RenderOptions, CopyTakesPrecisionsAndValuesButNotTheFileName) {
  view v(-1.25, 0.5, 1e-30, 130);
  mpfr_nextabove(v.x);  // a value that needs all 130 bits
  render_options a, b;
  render_options_init(&a);
  render_options_init(&b);
  a.height = 72;
  render_options_set_location(&a, v.x, v.y, v.r);
  a.weight = 2.5;
  a.filename = "a.ppm";
  b.filename = "b.ppm";
  // a fresh record holds no number, so it never equals a view
  EXPECT_TRUE(mpfr_nan_p(b.centerx));
  render_options_copy(&b, &a);
  EXPECT_EQ(mpfr_get_prec(b.centerx), 130);
  EXPECT_TRUE(mpfr_equal_p(b.centerx, a.centerx));
  EXPECT_EQ(b.weight, 2.5);
  EXPECT_STREQ(b.filename, "b.ppm");
  // The copy has numbers of its own.
  mpfr_set_d(a.centerx, 7, MPFR_RNDN);
  EXPECT_FALSE(mpfr_equal_p(b.centerx, a.centerx));
  render_options_end(&a);
  render_options_end(&b);
}

TEST(RenderOptions, PixelCoordinates) {
  view v(-0.75, 0, 2);
  mpfr_t x, y;
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  // The half width is 2 * 1280 / 720 = 32 / 9, and j counts downwards, so row 0 has the largest y.
  struct row {
    double i, j, x, y;
  } rows[] = {
      {640, 360, -0.75, 0},                   // centre
      {640, 0, -0.75, 2},                     // middle of the top edge
      {0, 0, -0.75 - 32.0 / 9.0, 2},          // top-left corner
      {1280, 720, -0.75 + 32.0 / 9.0, -2},    // bottom-right corner
  };
  for (const auto &r : rows) {
    pixel_coordinate(x, y, 1280, 720, v.x, v.y, v.r, r.i, r.j);
    // The outputs were set up with 53 bits; the call itself raises them to 53 + 8.
    EXPECT_EQ(mpfr_get_prec(x), 61);
    EXPECT_DOUBLE_EQ(mpfr_get_d(x, MPFR_RNDN), r.x) << r.i << "," << r.j;
    EXPECT_DOUBLE_EQ(mpfr_get_d(y, MPFR_RNDN), r.y) << r.i << "," << r.j;
  }
  mpfr_clear(x);
  mpfr_clear(y);
}
