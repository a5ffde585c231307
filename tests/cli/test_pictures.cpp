// Colour gradients, supersampling and zoom factors as a user runs them: what they save,
// what loads back, and what they refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/png.h"
#include "cli/ppm.h"

namespace fs = std::filesystem;

namespace {

// The one file a run saved with that ending, or "".
std::string only(const std::string &dir, const std::string &ending) {
  // Collects the matches instead of stopping at the first, so that two files with the ending fail
  // just as none does: both give "", and the caller's load is then expected to report not ok.
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::string n = e.path().string();
    // The length test comes first because the subtraction is unsigned: a name shorter than the
    // ending would wrap round to a huge position and compare would throw.
    if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
      found.push_back(n);
  }
  return found.size() == 1 ? found[0] : "";
}

// A PNG one-shot of the arguments in a fresh directory.
png_file one_shot(const std::string &tag, std::vector<std::string> args, cli_result *result = nullptr) {
  std::string dir = cli_tmpdir(tag);
  // The mode goes in front, so a file path that a caller puts last stays last on the command line.
  args.insert(args.begin(), {"--one-shot", "--png"});
  cli_result r = cli_run(AQ_BIN, args, dir);
  // An EXPECT, since gtest's ASSERT macros need a function returning void. A failed run therefore
  // carries on to the load, and callers check ok themselves before comparing pixels.
  EXPECT_EQ(r.status, 0) << r.err;
  if (result) *result = r;
  return png_file_load(only(dir, "_0000_00_00.png"));
}

const std::vector<std::string> view = {"--size", "64x36", "--view", "-0.7453", "0.1127", "0.01"};

// The first list is taken by value, so shared ones such as view stay unchanged; the order of a,
// then b, is the order on the command line.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The settings go into the metadata after every existing key, load back with the view,
// and yield the same picture; options given with the file still win.
TEST(Pictures, PaletteRoundTripThroughPngMetadata) {
  png_file plain = one_shot("plain", view);
  ASSERT_TRUE(plain.ok);
  for (const char *key : {"colour.palette", "colour.palette.scale", "colour.interior", "image.supersample"})
    EXPECT_EQ(plain.text.count(key), 0u) << key;
  // grey is today's look exactly
  png_file grey = one_shot("grey", with(view, {"--palette", "grey"}));
  // Naming the default gradient changes no pixel but is still recorded, whereas the plain run
  // above leaves the key out.
  EXPECT_EQ(grey.rgb, plain.rgb);
  EXPECT_EQ(grey.text["colour.palette"], "grey");

  // Run by hand rather than through one_shot because the path of the saved file is needed below as
  // an input.
  std::string dir = cli_tmpdir("palette_made");
  cli_result r = cli_run(AQ_BIN, with({"--one-shot", "--png"}, with(view, {"--palette", "fire", "--palette-scale", "20",
                                      "--palette-offset", "0.25", "--interior", "#102030"})), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string made_path = only(dir, "_0000_00_00.png");
  png_file made = png_file_load(made_path);
  ASSERT_TRUE(made.ok);
  EXPECT_NE(made.rgb, plain.rgb);
  EXPECT_EQ(made.text["colour.palette"], "fire");
  EXPECT_EQ(made.text["colour.palette.scale"], "2.0000000000000000e+01");
  EXPECT_EQ(made.text["colour.palette.offset"], "2.5000000000000000e-01");
  // Each channel is the hex byte over 255 as a float with nine significant digits, enough to read
  // the same float back: 0x10 is 16/255, saved as 0.0627451017.
  EXPECT_EQ(made.text["colour.interior"], "0.0627451017,0.125490203,0.188235298");
  EXPECT_EQ(made.text["stats.result"], "ok");

  // Neither view nor palette is given here, so equal pixels mean both came out of the file's
  // metadata. The size is still passed.
  png_file again = one_shot("palette_again", {"--size", "64x36", made_path});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.rgb, made.rgb);
  for (const char *key : {"colour.palette", "colour.palette.scale", "colour.palette.offset", "colour.interior"})
    EXPECT_EQ(again.text[key], made.text[key]) << key;
  // The offset stands before the file and must survive its loading; the palette, not given, still
  // comes from the file.
  png_file shifted = one_shot("palette_shifted", {"--size", "64x36", "--palette-offset", "0.5", made_path});
  EXPECT_EQ(shifted.text["colour.palette"], "fire");
  EXPECT_EQ(shifted.text["colour.palette.offset"], "5.0000000000000000e-01");
  EXPECT_NE(shifted.rgb, made.rgb);
}

TEST(Pictures, GgrFileReadAndMalformedOnesRefused) {
  std::string dir = cli_tmpdir("ggr");
  std::string good = dir + "/two.ggr", bad = dir + "/bad.ggr";
  // Blue to white over the first half, white back to blue over the second. The first segment has
  // 13 fields and the second 15, so both lengths must be accepted.
  std::ofstream(good) << "GIMP Gradient\nName: two\n2\n"
                         "0 0.25 0.5 0.1 0.2 0.9 1 1 1 1 1 0 0\n"
                         "0.5 0.75 1 1 1 1 1 0.1 0.2 0.9 1 2 0 0 0\n";
  std::ofstream(bad) << "GIMP Gradient\nName: bad\n2\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n";
  png_file read = one_shot("ggr_read", with(view, {"--palette", good}));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.text["colour.palette"], good);
  int blue = 0;
  // Counts pixels whose blue exceeds their red by more than 20, which grey ones never do. The
  // bound below is 2304 / 50, so at least 47 are needed.
  for (size_t i = 0; i + 2 < read.rgb.size(); i += 3) blue += read.rgb[i + 2] > read.rgb[i] + 20;
  EXPECT_GT(blue, 64 * 36 / 50);  // the gradient's blue shows

  const struct {
    std::string arg, says;
  } refused[] = {
      {bad, "--palette: " + bad + ": line 5: fewer segments than counted"},
      {dir, "--palette: " + dir + ": Is a directory"},
      {"nonesuch", "--palette: nonesuch: neither a built-in gradient (grey classic fire ice rainbow)"},
  };
  for (const auto &c : refused) {
    std::string out = cli_tmpdir("ggr_bad");
    cli_result r = cli_run(AQ_BIN, with({"--one-shot"}, with(view, {"--palette", c.arg})), out);
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_NE(r.err.find("FATAL\t" + c.says), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(out)) << c.arg;
  }
  const struct {
    std::vector<std::string> args;
    std::string says;
  } options[] = {
      {{"--palette-scale", "0"}, "--palette-scale: must be positive: 0"},
      {{"--interior", "red"}, "--interior: not a colour (R,G,B from 0 to 1, or #rrggbb): red"},
      {{"--supersample", "9"}, "--supersample: samples must be a whole number from 1 to 8: 9"},
      {{"--zoom-factor", "1"}, "--zoom-factor: must be greater than 1: 1"},
  };
  // Each bad value must be refused in a plain one-shot, even the zoom factor, which has no --zoom
  // beside it.
  for (const auto &c : options) {
    cli_result r = cli_run(AQ_BIN, with({"--one-shot"}, with(view, c.args)), cli_tmpdir("opt_bad"));
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find("FATAL\t" + c.says), std::string::npos) << r.err;
  }
}

// Inside the main cardioid every sample is interior: averaging changes nothing. Saved at
// the pixel size with the pixel spacing, tiles of a supersampled image still join.
TEST(Pictures, SupersampledFlatRegionEqualsThePlainImage) {
  const std::vector<std::string> flat = {"--size", "48x32", "--view", "-0.1", "0.05", "0.05"};
  png_file plain = one_shot("flat_plain", flat);
  ASSERT_TRUE(plain.ok);
  for (const char *n : {"2", "3"}) {
    png_file ss = one_shot(std::string("flat_ss") + n, with(flat, {"--supersample", n}));
    ASSERT_TRUE(ss.ok);
    EXPECT_EQ(ss.width, 48);
    EXPECT_EQ(ss.height, 32);
    // Exact equality: the average of identical samples must not be off by even one rounding step.
    EXPECT_EQ(ss.rgb, plain.rgb) << n;
    EXPECT_EQ(ss.text["image.width"], "48");
    EXPECT_EQ(ss.text["calc.pixelspacing"], plain.text["calc.pixelspacing"]);
    EXPECT_EQ(ss.text["image.supersample"], n);
  }

  std::string tiled = cli_tmpdir("ss_tiled");
  cli_result t = cli_run(AQ_BIN, {"--tile", "2", "--png", "--supersample", "2", "--size", "32x18",
                                  "--view", "-0.7453", "0.1127", "0.01"}, tiled);
  ASSERT_EQ(t.status, 0) << t.err;
  // The tiles' names go on after _0000 with their row and column, so this ending picks out the
  // joined image alone. Two by two tiles of 32x18 make the 64x36 of the whole one.
  png_file joined = png_file_load(only(tiled, "_0000.png"));
  png_file whole = one_shot("ss_whole", {"--supersample", "2", "--size", "64x36", "--view", "-0.7453", "0.1127", "0.01"});
  ASSERT_TRUE(joined.ok && whole.ok);
  ASSERT_EQ(joined.rgb.size(), whole.rgb.size());
  int differ = 0;
  // Counts single channel values, not pixels, that differ by more than 24. Of 64 * 36 * 3 = 6912
  // values, fewer than 138 may do so.
  for (size_t i = 0; i < whole.rgb.size(); ++i) differ += std::abs(joined.rgb[i] - whole.rgb[i]) > 24;
  EXPECT_LT(differ, int(whole.rgb.size()) / 50);
}

// With a factor the frames start at the view's radius (128 without a view) and shrink by
// it; the factor is recorded. Without one the frames are as they always were.
TEST(Pictures, ZoomFactorFramesStartAtTheView) {
  // Each radius is the start divided by the factor once per frame: 1, 1/4, 1/16, and 128, 128/1.5,
  // 128/2.25.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> radii;
  } cases[] = {
      {{"--zoom-factor", "4", "--view", "-0.75", "0.1", "1"},
       {"1.0000000000000000e+00", "2.5000000000000000e-01", "6.2500000000000000e-02"}},
      {{"--zoom-factor", "1.5"},
       {"1.2800000000000000e+02", "8.5333333333333329e+01", "5.6888888888888886e+01"}},
  };
  for (const auto &c : cases) {
    std::string dir = cli_tmpdir("zoom_factor");
    cli_result r = cli_run(AQ_BIN, with({"--zoom", "3", "--size", "32x18"}, c.args), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int f = 0; f < 3; ++f) {
      char ending[32];
      std::snprintf(ending, sizeof ending, "_%04d_00_00.ppm", f);
      ppm_image img = ppm_load(only(dir, ending));
      ASSERT_TRUE(img.ok) << ending;
      EXPECT_EQ(ppm_meta(img, "view.radius"), c.radii[size_t(f)]) << f;
      // Compared as numbers, so the text form of the factor is free, unlike the radius. The value
      // is read from args[1], so --zoom-factor must stay first in each case.
      EXPECT_EQ(std::stod(ppm_meta(img, "zoom.factor")), std::stod(c.args[1]));
    }
  }
}
