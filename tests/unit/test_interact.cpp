#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <mpfr.h>

#include "shell/interact.h"
#include "log_capture.h"
#include "platform/logging.h"
#include "platform/utility.h"

namespace {

const double inv_sqrt2 = 0.7071067811865476;

// The default view in a 1280 x 720 window: -0.75 + 0 i, radius 2.
struct InteractTest : testing::Test {
  void SetUp() override {
    log_target = stderr;
    begin(-0.75, 0, 2);
  }
  void TearDown() override { interact_end(); }
  void begin(double cx, double cy, double r, mpfr_prec_t prec = 53) {
    mpfr_t x, y, rr;
    mpfr_inits2(prec, x, y, (mpfr_ptr)0);
    mpfr_init2(rr, 53);
    mpfr_set_d(x, cx, MPFR_RNDN);
    mpfr_set_d(y, cy, MPFR_RNDN);
    mpfr_set_d(rr, r, MPFR_RNDN);
    interact_begin(1280, 720, x, y, rr, 0.0, false);
    mpfr_clears(x, y, rr, (mpfr_ptr)0);
  }
  static double cx() { return mpfr_get_d(interact.centerx, MPFR_RNDN); }
  static double cy() { return mpfr_get_d(interact.centery, MPFR_RNDN); }
  static double r() { return mpfr_get_d(interact.radius, MPFR_RNDN); }
};

TEST_F(InteractTest, PageUpStepFactors) {
  struct {
    bool shift, ctrl;
    int steps;
  } cases[] = {{false, false, 1}, {true, false, 5}, {false, true, 10}, {true, true, 50}};
  for (auto c : cases) {
    SCOPED_TRACE(c.steps);
    begin(-0.75, 0, 2);
    interact_keyboard(k_zoom_in, c.shift, c.ctrl);
    EXPECT_DOUBLE_EQ(r(), 2 * std::pow(inv_sqrt2, c.steps));
    EXPECT_NEAR(cx(), -0.75, 1e-15);
    EXPECT_NEAR(cy(), 0, 1e-15);
    EXPECT_TRUE(interact.updated);
    interact_keyboard(k_zoom_out, c.shift, c.ctrl);
    EXPECT_NEAR(r(), 2, 1e-12);
  }
  // Control is 1/32 of Shift's radius, both together 2^-25 of the start.
  begin(-0.75, 0, 2);
  interact_keyboard(k_zoom_in, true, true);
  EXPECT_NEAR(r() / 2, std::ldexp(1.0, -25), 1e-20);
}

TEST_F(InteractTest, LeftClickTopLeftKeepsThePointInPlace) {
  interact_mouse(b_left, 0, 0, false, false);
  double f = inv_sqrt2;
  EXPECT_DOUBLE_EQ(r(), 2 * f);
  // The corner point -0.75 - 32/9 + 2 i; the centre moves 29.3 % of the way to it.
  EXPECT_NEAR(cx(), -0.75 + (1 - f) * (-32.0 / 9), 1e-14);
  EXPECT_NEAR(cy(), (1 - f) * 2, 1e-14);
  mpfr_t x, y;
  mpfr_inits2(53, x, y, (mpfr_ptr)0);
  pixel_coordinate(x, y, 1280, 720, interact.centerx, interact.centery, interact.radius, 0, 0);
  EXPECT_NEAR(mpfr_get_d(x, MPFR_RNDN), -0.75 - 32.0 / 9, 1e-14);
  EXPECT_NEAR(mpfr_get_d(y, MPFR_RNDN), 2, 1e-14);
  mpfr_clears(x, y, (mpfr_ptr)0);
}

TEST_F(InteractTest, WheelAndRightButtonZoom) {
  interact_mouse(b_up, 640, 360, false, false);
  EXPECT_DOUBLE_EQ(r(), 2 * inv_sqrt2);
  EXPECT_NEAR(cx(), -0.75, 1e-15);
  interact_mouse(b_down, 640, 360, true, false);
  EXPECT_NEAR(r(), 2 * std::pow(inv_sqrt2, -4), 1e-12);
  interact_mouse(b_right, 640, 360, false, false);
  EXPECT_NEAR(r(), 2 * std::pow(inv_sqrt2, -5), 1e-12);
}

TEST_F(InteractTest, MiddleClickAtCentreStaysButUpdates) {
  interact_mouse(b_middle, 640, 360, false, false);
  EXPECT_EQ(cx(), -0.75);
  EXPECT_EQ(cy(), 0);
  EXPECT_EQ(r(), 2);
  EXPECT_TRUE(interact.updated);
  interact_reset();
  EXPECT_FALSE(interact.updated);
}

TEST_F(InteractTest, ArrowKeysPanByPixels) {
  const double px = 4.0 / 720;  // one pixel at radius 2 in a 720-pixel window
  interact_keyboard(k_right, false, true);
  EXPECT_NEAR(cx(), -0.75 + 100 * px, 1e-15);
  EXPECT_EQ(cy(), 0);
  EXPECT_EQ(r(), 2);
  interact_keyboard(k_up, false, false);  // the view moves up: the imaginary part grows
  EXPECT_NEAR(cy(), 10 * px, 1e-15);
  interact_keyboard(k_down, true, false);
  EXPECT_NEAR(cy(), -40 * px, 1e-15);
  interact_keyboard(k_left, true, true);
  EXPECT_NEAR(cx(), -0.75 - 400 * px, 1e-14);
}

TEST_F(InteractTest, CentrePrecisionFollowsTheRadius) {
  begin(-1.5, 0, 1e-30, 120);
  interact_mouse(b_middle, 0, 0, false, false);
  int bits = pxbits(interact.radius, 720);
  EXPECT_GT(bits, 53);
  EXPECT_EQ(mpfr_get_prec(interact.centerx), bits);
  EXPECT_EQ(mpfr_get_prec(interact.centery), bits);
  // The corner is one radius up and 16/9 radii left of the centre, resolved to a pixel
  // (2/720 of the radius).
  mpfr_t d;
  mpfr_init2(d, 200);
  mpfr_sub_d(d, interact.centerx, -1.5, MPFR_RNDN);
  EXPECT_NEAR(mpfr_get_d(d, MPFR_RNDN) / 1e-30, -16.0 / 9, 2.0 / 720);
  mpfr_clear(d);
  EXPECT_NEAR(cy() / 1e-30, 1, 2.0 / 720);
  // Zooming out again lets the precision drop back to 53 bits.
  begin(-0.75, 0, 2);
  interact_keyboard(k_zoom_out, true, true);
  EXPECT_EQ(mpfr_get_prec(interact.centerx), 53);
}

TEST_F(InteractTest, WeightKeysAndRequests) {
  struct {
    key k;
    double weight;
  } cases[] = {{k_weight_0, 5}, {k_weight_1, -4}, {k_weight_5, 0}, {k_weight_9, 4}};
  for (auto c : cases) {
    interact_keyboard(c.k, false, false);
    EXPECT_EQ(interact.weight, c.weight) << int(c.k);
  }
  EXPECT_FALSE(interact.updated);
  interact_keyboard(k_save_screenshot, false, false);
  interact_keyboard(k_quit, false, false);
  EXPECT_TRUE(interact.save_screenshot);
  EXPECT_TRUE(interact.quit);
  interact_reset();
  EXPECT_FALSE(interact.save_screenshot);
  EXPECT_FALSE(interact.quit);
  EXPECT_EQ(interact.weight, 4);  // a state, not a request
}

TEST_F(InteractTest, ShowGlitchesTogglesAndLogs) {
  std::string s = capture_log(LOG_NOTICE, [] {
    interact_keyboard(k_show_glitches, false, false);
    EXPECT_TRUE(interact.show_glitches);
    interact_keyboard(k_show_glitches, false, false);
    EXPECT_FALSE(interact.show_glitches);
  });
  EXPECT_EQ(s, "NOTICE\tshow glitches: yes\nNOTICE\tshow glitches: no\n");
}

}  // namespace

// Zooming out ends at the widest view the program renders, wherever the zoom is aimed.
TEST_F(InteractTest, ZoomOutStopsAtTheViewBound) {
  for (int k = 0; k < 40; ++k) interact_keyboard(k_zoom_out, true, true);
  EXPECT_DOUBLE_EQ(r(), 65536.0);
  EXPECT_TRUE(std::isfinite(cx()));
  EXPECT_LE(std::fabs(cx()), 65536.0);
  interact_keyboard(k_zoom_in, false, false);
  EXPECT_LT(r(), 65536.0);
}

// Deep views keep their place through every zoom: each step's centre matches the exact
// x + (c - x) f, computed at ample precision, to a small part of the new view's pixel.
TEST_F(InteractTest, DeepZoomsKeepTheCentreWithEveryModifier) {
  // A centre with digits all the way down: its low bits are what a rounded step loses.
  const char *re = "-1.7685535926144364152066710628195834620136240614530468107016104958127512"
                   "3409118275620171543519212740176913284657130943418266581538136928147091";
  const char *im = "0.00261906052049541981926493617346234915765162189217304627913264721838"
                   "50217306948279412083715283946179014738612640912813498278471642715401";
  struct action {
    const char *name;
    int kind;  // 0 click, 1 wheel, 2 key
    button b;
    key k;
    double x, y;
  } actions[] = {
      {"left at centre", 0, b_left, k_quit, 640, 360},
      {"left at corner", 0, b_left, k_quit, 0, 0},
      {"right off centre", 0, b_right, k_quit, 1000, 100},
      {"wheel up", 1, b_up, k_quit, 200, 700},
      {"wheel down", 1, b_down, k_quit, 640, 360},
      {"page up", 2, b_left, k_zoom_in, 0, 0},
      {"page down", 2, b_left, k_zoom_out, 0, 0},
  };
  for (double log10r : {-60.0, -1000.0}) {
    for (const action &a : actions) {
      for (int mods = 0; mods < 4; ++mods) {
        bool shift = mods & 1, ctrl = mods & 2;
        SCOPED_TRACE(std::string(a.name) + " shift " + std::to_string(shift) + " ctrl " +
                     std::to_string(ctrl) + " at 1e" + std::to_string(int(log10r)));
        const mpfr_prec_t wide = 4000;
        mpfr_t r, c0x, c0y;
        mpfr_init2(r, 53);
        mpfr_inits2(wide, c0x, c0y, (mpfr_ptr)0);
        mpfr_set_d(r, 10, MPFR_RNDN);
        mpfr_pow_si(r, r, long(log10r), MPFR_RNDN);
        mpfr_set_str(c0x, re, 10, MPFR_RNDN);
        mpfr_set_str(c0y, im, 10, MPFR_RNDN);
        // The centre at the precision the view needs, as a loaded view has it.
        mpfr_prec_t need = max(53, pxbits(r, 720));
        mpfr_prec_round(c0x, need, MPFR_RNDN);
        mpfr_prec_round(c0y, need, MPFR_RNDN);
        interact_end();
        interact_begin(1280, 720, c0x, c0y, r, 0.0, false);
        // The point that stays in place, as the action finds it.
        mpfr_t px, py;
        mpfr_inits2(wide, px, py, (mpfr_ptr)0);
        double steps = (shift ? 5 : 1) * (ctrl ? 10 : 1);
        if (a.kind == 2) {
          mpfr_set(px, c0x, MPFR_RNDN);
          mpfr_set(py, c0y, MPFR_RNDN);
          interact_keyboard(a.k, shift, ctrl);
          if (a.k == k_zoom_out) steps = -steps;
        } else {
          pixel_coordinate(px, py, 1280, 720, c0x, c0y, r, a.x, a.y);
          interact_mouse(a.b, a.x, a.y, shift, ctrl);
          if (a.b == b_right || a.b == b_down) steps = -steps;
        }
        double f = std::pow(inv_sqrt2, steps);
        EXPECT_GE(mpfr_get_prec(interact.centerx), pxbits(interact.radius, 720));
        // Exact: x + (c - x) f, and how far the centre is from it in new pixels.
        mpfr_t want, d;
        mpfr_inits2(wide, want, d, (mpfr_ptr)0);
        double pixel = 2.0 / 720;  // of the new radius
        for (int axis = 0; axis < 2; ++axis) {
          mpfr_srcptr c0 = axis ? c0y : c0x, p = axis ? py : px;
          mpfr_srcptr got = axis ? interact.centery : interact.centerx;
          mpfr_sub(want, c0, p, MPFR_RNDN);
          mpfr_mul_d(want, want, f, MPFR_RNDN);
          mpfr_add(want, want, p, MPFR_RNDN);
          mpfr_sub(d, got, want, MPFR_RNDN);
          mpfr_div(d, d, interact.radius, MPFR_RNDN);
          EXPECT_LT(std::fabs(mpfr_get_d(d, MPFR_RNDN)), pixel / 2) << "axis " << axis;
        }
        mpfr_clears(want, d, px, py, r, c0x, c0y, (mpfr_ptr)0);
      }
    }
  }
}

// Back and forward walk the views of the run; a new step forgets the views ahead; a held
// button goes on from its click's step without a history step of its own.
TEST_F(InteractTest, HistoryGoesBackAndForward) {
  EXPECT_FALSE(interact_back());
  interact_keyboard(k_zoom_in, false, false);  // radius 2 / sqrt 2
  interact_mouse(b_left, 0, 0, false, false);  // 1, centre moved
  const double x1 = cx();
  interact_keyboard(k_zoom_in, true, false);   // 1 / sqrt 2^5
  EXPECT_TRUE(interact_back());
  EXPECT_DOUBLE_EQ(r(), 1);
  EXPECT_EQ(cx(), x1);
  EXPECT_TRUE(interact_back());
  EXPECT_DOUBLE_EQ(r(), 2 * inv_sqrt2);
  EXPECT_EQ(cx(), -0.75);
  EXPECT_TRUE(interact_forward());
  EXPECT_DOUBLE_EQ(r(), 1);
  interact_reset();
  interact_keyboard(k_right, false, false);  // a new step: nothing is ahead any more
  EXPECT_TRUE(interact.updated);
  EXPECT_FALSE(interact_forward());
  EXPECT_TRUE(interact_back());
  EXPECT_DOUBLE_EQ(r(), 1);
  EXPECT_EQ(cx(), x1);
  // Held: one step at the click, more as time passes, and one step back to before both.
  interact_mouse(b_left, 640, 360, false, false);
  interact_hold(4, 10.0, 0.3);
  interact_hold_step(640, 360, 10.2);  // within the delay: nothing yet
  EXPECT_DOUBLE_EQ(r(), inv_sqrt2);
  interact_hold_step(640, 360, 10.8);  // half a second on: two steps more
  interact_release();
  EXPECT_NEAR(r(), std::pow(inv_sqrt2, 3), 1e-12);
  EXPECT_TRUE(interact_back());
  EXPECT_DOUBLE_EQ(r(), 1);
}

// The location as parameter text holds every digit of a deep centre.
TEST_F(InteractTest, LocationTextKeepsTheCentre) {
  begin(-1.5, 0, 1e-40, 160);
  mpfr_nextabove(interact.centerx);  // the lowest bit set
  char *text = interact_location_text();
  ASSERT_NE(text, nullptr);
  std::string s = text;
  mpfr_free_str(text);
  mpfr_t x;
  mpfr_init2(x, 160);
  mpfr_set_str(x, s.substr(0, s.find(' ')).c_str(), 10, MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(x, interact.centerx)) << s;
  mpfr_clear(x);
  EXPECT_NE(s.find(" +\n"), std::string::npos);
  EXPECT_NE(s.find(" i\n"), std::string::npos);
  EXPECT_NE(s.find("e-41 @\n"), std::string::npos) << s;  // 1e-40 as a double: 9.99...e-41
}
