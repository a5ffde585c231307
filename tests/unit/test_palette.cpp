// Gradients: the built-ins, GIMP gradient files and colour texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output/exr_write.h"
#include "output/record.h"
#include "render/palette.h"

namespace {

// The colour of a gradient at position x (0 to 1), from its nearest sample.
void at(const palette &p, double x, float rgb[3]) {
  int k = std::min(palette_samples - 1, int(x * palette_samples));
  for (int c = 0; c < 3; ++c) rgb[c] = p.rgb[size_t(k) * 3 + size_t(c)];
}

TEST(Palette, BuiltinsAreWholeTurnsAndGreyIsWhite) {
  ASSERT_GE(palette_builtin_count(), 5);
  for (const char *name : {"grey", "classic", "fire", "ice", "rainbow"}) {
    const palette *p = palette_builtin_named(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->rgb.size(), size_t(palette_samples) * 3);
    float first[3], last[3];
    at(*p, 0, first);
    at(*p, 0.9999, last);
    // no seam where the gradient turns round
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(first[c], last[c], 0.02) << name;
  }
  const palette *grey = palette_builtin(0);
  EXPECT_EQ(grey->name, "grey");
  for (float v : grey->rgb) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(palette_builtin_named("nonesuch"), nullptr);
  // the window's key: on from grey, round at the end, back with Shift; a file counts as grey
  int n = palette_builtin_count();
  EXPECT_EQ(palette_builtin_next(nullptr, 1), 1);
  EXPECT_EQ(palette_builtin_next(palette_builtin(n - 1), 1), 0);
  EXPECT_EQ(palette_builtin_next(palette_builtin(0), -1), n - 1);
  palette file{"x.ggr", {}};
  EXPECT_EQ(palette_builtin_next(&file, 1), 1);
}

TEST(Palette, GgrSegmentsBlendAsGimpDoes) {
  // Black to white linearly over the first half (middle off-centre), then a hue turn
  // from red counter-clockwise to blue over the second, a step at its middle.
  const char *text =
      "GIMP Gradient\r\n"
      "Name: test\r\n"
      "2\r\n"
      "0.0 0.125 0.5 0 0 0 1 1 1 1 1 0 0 0 0\r\n"
      "0.5 0.75 1.0 1 0 0 1 0 0 1 1 5 1\r\n";
  palette p;
  std::string error;
  ASSERT_TRUE(palette_read_ggr(text, "test.ggr", &p, &error)) << error;
  EXPECT_EQ(p.name, "test.ggr");
  float c[3];
  at(p, 0.125, c);  // the middle gives half
  EXPECT_NEAR(c[0], 0.5, 0.01);
  at(p, 0.0625, c);
  EXPECT_NEAR(c[1], 0.25, 0.01);
  at(p, 0.3125, c);
  EXPECT_NEAR(c[2], 0.75, 0.01);
  at(p, 0.7, c);  // before the step: red
  EXPECT_NEAR(c[0], 1, 1e-6);
  EXPECT_NEAR(c[2], 0, 1e-6);
  at(p, 0.8, c);  // after it: blue
  EXPECT_NEAR(c[0], 0, 1e-6);
  EXPECT_NEAR(c[2], 1, 1e-6);
}

TEST(Palette, MalformedGgrSaysWhatAndWhere) {
  const struct {
    const char *text, *says;
  } cases[] = {
      {"GIMP Palette\n", "line 1: not a GIMP gradient"},
      {"GIMP Gradient\nName: x\n", "line 3: no segment count"},
      {"GIMP Gradient\nName: x\nmany\n", "line 3: invalid segment count"},
      {"GIMP Gradient\n2\n0 0.25 0.5 0 0 0 1 1 1 1 1 0 0\n", "line 4: fewer segments"},
      {"GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1\n", "line 3: a segment needs 13 or 15 numbers"},
      {"GIMP Gradient\n1\n0 0.7 0.5 0 0 0 1 1 1 1 1 0 0\n", "line 3: segment positions"},
      {"GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1 1 9 0\n", "line 3: unknown blending"},
      {"GIMP Gradient\n2\n0 0.1 0.2 0 0 0 1 1 1 1 1 0 0\n0.3 0.5 1 0 0 0 1 1 1 1 1 0 0\n",
       "line 4: segment does not start"},
      {"GIMP Gradient\n1\n0 0.25 0.5 0 0 0 1 1 1 1 1 0 0\n", "segments must cover 0 to 1"},
      {"GIMP Gradient\n1\n0 0.5 1 nan 0 0 1 1 1 1 1 0 0\n", "line 3: segment positions"},
  };
  for (const auto &c : cases) {
    palette p;
    std::string error;
    EXPECT_FALSE(palette_read_ggr(c.text, "bad", &p, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(Palette, ColourTexts) {
  const struct {
    const char *text;
    bool ok;
    float rgb[3];
  } cases[] = {
      {"#ff8000", true, {1, 128 / 255.0f, 0}}, {"0,0.5,1", true, {0, 0.5f, 1}},
      {"1,0.7,0", true, {1, 0.7f, 0}},         {"#ff80", false, {}},
      {"#gg0000", false, {}},                   {"1,2,0", false, {}},
      {"1,0", false, {}},                       {"0,0,0x", false, {}},
      {"nan,0,0", false, {}},
  };
  for (const auto &c : cases) {
    float rgb[3] = {-1, -1, -1};
    EXPECT_EQ(palette_read_colour(c.text, rgb), c.ok) << c.text;
    for (int k = 0; c.ok && k < 3; ++k) EXPECT_FLOAT_EQ(rgb[k], c.rgb[k]) << c.text;
  }
  palette_settings s;
  palette_settings_default(&s);
  EXPECT_FALSE(palette_settings_changed(&s));
  s.interior[2] = 0.5f;
  EXPECT_TRUE(palette_settings_changed(&s));
}

// Half floats as the OpenEXR channels hold them, rounded to nearest even.
TEST(Exr, HalfBits) {
  const struct {
    float f;
    unsigned short h;
  } cases[] = {
      {0.0f, 0x0000},       {-0.0f, 0x8000},         {1.0f, 0x3c00},      {-2.0f, 0xc000},
      {0.5f, 0x3800},       {65504.0f, 0x7bff},      {65520.0f, 0x7c00},  {1e9f, 0x7c00},
      {6.1035156e-05f, 0x0400},  // smallest normal
      {5.9604645e-08f, 0x0001},  // smallest subnormal
      {2.9802322e-08f, 0x0000},  // half of it: ties to even, zero
      {1.0009765625f, 0x3c01},   {1.00048828125f, 0x3c00},  // a tie rounds to even
      {INFINITY, 0x7c00},
  };
  for (const auto &c : cases) EXPECT_EQ(exr_half(c.f), c.h) << c.f;
  EXPECT_EQ(exr_half(NAN) & 0x7c00, 0x7c00);
  EXPECT_NE(exr_half(NAN) & 0x03ff, 0);
}

// The box filter of supersampled saving, in place: a flat image stays as it is, a block
// averages (rounded), and the pixels keep the samples' row order.
TEST(Record, DownsampleAveragesBlocksInPlace) {
  const int n = 2, w = 4, h = 4;
  std::vector<unsigned char> samples(w * h * 3, 200);
  record_downsample(samples.data(), w, h, n);
  for (int i = 0; i < (w / n) * (h / n) * 3; ++i) EXPECT_EQ(samples[size_t(i)], 200);
  std::vector<unsigned char> image(w * h * 3, 200);
  // the first block of the second pixel row: 0, 1, 2, 4 in red rounds (7 + 2) / 4 = 2
  image[size_t(2 * w * 3)] = 0;
  image[size_t(2 * w * 3 + 3)] = 1;
  image[size_t(3 * w * 3)] = 2;
  image[size_t(3 * w * 3 + 3)] = 4;
  record_downsample(image.data(), w, h, n);
  EXPECT_EQ(image[0], 200);
  EXPECT_EQ(image[size_t((w / n) * 3)], 2);
  EXPECT_EQ(image[size_t((w / n) * 3 + 3)], 200);
}

}  // namespace
