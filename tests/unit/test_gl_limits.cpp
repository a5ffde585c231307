// The window's fit to the screen and the image's fit to the OpenGL limits, decided before
// anything is made.

#include <gtest/gtest.h>

#include <string>

#include "platform/gl_limits.h"
#include "log_capture.h"

// A size asked for with geometry true is refused when it exceeds the screen and is left unchanged.
// Otherwise both sides are scaled by the same factor, with 1 as the least: 16400x64 at width 1920
// gives a height of 64 * 1920 / 16400 = 7.49, so 7, and 99999x1 gives 0.02, raised to 1.
TEST(GlLimits, WindowFitsTheScreen) {
  struct row {
    int w, h;
    bool geometry;
    int sw, sh;
    bool ok;
    int fw, fh;
    const char *log;
  } rows[] = {
      {1280, 720, true, 1920, 1080, true, 1280, 720, ""},
      {1920, 1080, true, 1920, 1080, true, 1920, 1080, ""},
      {32768, 32768, true, 1920, 1080, false, 32768, 32768,
       "FATAL\t--geometry: window 32768x32768 is larger than the screen 1920x1080\n"},
      // a window that only followed --size shrinks, keeping its shape
      {3840, 2160, false, 1920, 1080, true, 1920, 1080, "INFO\twindow shrunk to 1920x1080 to fit the screen\n"},
      {16400, 64, false, 1920, 1080, true, 1920, 7, "INFO\twindow shrunk to 1920x7 to fit the screen\n"},
      {99999, 1, false, 1920, 1080, true, 1920, 1, "INFO\twindow shrunk to 1920x1 to fit the screen\n"},
      {5000, 5000, true, 0, 0, true, 5000, 5000, ""},  // screen unknown
  };
  for (const row &r : rows) {
    int w = r.w, h = r.h;
    bool ok = true;
    std::string log = capture_log(LOG_DEBUG, [&] { ok = gl_limits_fit_window(&w, &h, r.geometry, r.sw, r.sh); });
    EXPECT_EQ(ok, r.ok) << r.w << "x" << r.h;
    EXPECT_EQ(w, r.fw) << r.w << "x" << r.h;
    EXPECT_EQ(h, r.fh) << r.w << "x" << r.h;
    // The whole log is compared, so a window that already fits must log nothing.
    EXPECT_EQ(log, r.log);
  }
}

TEST(GlLimits, ImageAndWindowWithinTheLimits) {
  gl_limits l{16384, {16384, 8192}};
  // A size equal to the limit on both sides still passes; 8193 rows below is one too many.
  EXPECT_TRUE(gl_limits_check(&l, 16384, 8192, 1920, 1080));
  std::string log = capture_log(LOG_DEBUG, [&] { EXPECT_FALSE(gl_limits_check(&l, 16400, 64, 640, 64)); });
  EXPECT_EQ(log, "FATAL\t--size 16400x64 is beyond this OpenGL's limit of 16384x8192\n"
                 "NOTICE\tuse --tile for larger images\n");
  log = capture_log(LOG_DEBUG, [&] { EXPECT_FALSE(gl_limits_check(&l, 64, 8193, 64, 64)); });
  EXPECT_NE(log.find("--size 64x8193 is beyond"), std::string::npos);
  // The window is checked separately from the image and gets its own message, without the hint
  // about tiles.
  log = capture_log(LOG_DEBUG, [&] { EXPECT_FALSE(gl_limits_check(&l, 64, 64, 64, 9000)); });
  EXPECT_EQ(log, "FATAL\t--geometry 64x9000 is beyond this OpenGL's limit of 16384x8192\n");
}
