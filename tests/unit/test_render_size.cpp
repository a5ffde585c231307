#include <gtest/gtest.h>

#include "render/render.h"

TEST(RenderSize, MemoryEstimateAndGLsizeiLimit) {
  struct {
    int width, height, slice;
    bool de, fits;
    long long bytes;
  } cases[] = {
      {1280, 720, 0, true, true, 180LL * 921600},
      {1280, 720, 1, true, true, 2LL * 16588800 + 16 * 230400 + 20LL * 921600},
      {1280, 720, 0, false, true, 2LL * 56 * 921600 + 36LL * 921600},
      // 2^32 points: even P does not fit.
      {65536, 65536, 0, true, false, -1},
      // P fits but P * 9 does not.
      {65536, 65536, 2, true, false, -1},
      // P * 72 = 4.8e9 does not fit; one more level does.
      {65536, 65536, 3, true, false, -1},
      {65536, 65536, 4, true, true, 2LL * 72 * 16777216 + 16LL * 16777216 + 20LL * 65536 * 65536},
      // Without distance estimation the last doubling decides.
      {12288, 10240, 1, false, true, 2LL * 56 * 31457280 + 16LL * 31457280 + 20LL * 12288 * 10240},
      {12288, 10240, 1, true, false, -1},
  };
  for (const auto &c : cases) {
    long long bytes = -1;
    EXPECT_EQ(render_size_fits(c.width, c.height, c.slice, c.de, &bytes), c.fits)
        << c.width << "x" << c.height << " slice " << c.slice << " de " << c.de;
    if (c.fits) {
      EXPECT_EQ(bytes, c.bytes) << c.width << "x" << c.height << " slice " << c.slice;
    }
  }
  EXPECT_FALSE(render_size_fits(0, 720, 0, true, nullptr));
  EXPECT_FALSE(render_size_fits(1280, 720, 9, true, nullptr));
}
