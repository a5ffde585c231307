// Without a display server: batch modes render through a surfaceless context, the same
// images as in a window; interactive mode refuses to start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/ppm.h"

namespace fs = std::filesystem;

namespace {

// An entry for cli_run's environment list that replaces an inherited DISPLAY with an empty value.
const std::string no_display = "DISPLAY=";

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The one image a one-shot run leaves in `dir`.
ppm_image only_image(const std::string &dir) {
  // A run that saved nothing or too much gives an empty ppm_image. The caller's check of `ok`
  // relies on that field being false there.
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(dir)) files.push_back(e.path());
  if (files.size() != 1) return {};
  return ppm_load(files[0].string());
}

}  // namespace

TEST(Headless, BatchImagesMatchTheWindowedOnes) {
  // The null test comes first because getenv returns null for an unset variable. An empty value
  // counts as no display too.
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no display to compare with";
  // The views cover different depths: the default one, 1e-10 within double precision, and 1e-20,
  // which by 16 - log2 R asks for about 82 bits.
  const std::vector<std::string> views[] = {
      {"--size", "128x72"},
      {"--size", "128x72", "--view", "-0.743643887037151", "0.131825904205330", "1e-10"},
      {"--size", "64x36", "--view", "-0.10109636384562216102578544573862256546380544282625",
       "0.95628651080914150077109605772997743580983333651053", "1e-20"},
  };
  for (const auto &view : views) {
    std::vector<std::string> args = view;
    // Works on the copy, since `views` is const.
    args.insert(args.begin(), "--one-shot");
    std::string a = cli_tmpdir("headless_window"), b = cli_tmpdir("headless_none");
    cli_result windowed = cli_run(AQ_BIN, args, a);
    cli_result headless = cli_run(AQ_BIN, args, b, {no_display});
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    ASSERT_EQ(headless.status, 0) << headless.err;
    EXPECT_EQ(headless.out, windowed.out);
    EXPECT_TRUE(has(headless.err, "NOTICE\tsaved: ")) << headless.err;
    ppm_image wi = only_image(a), hi = only_image(b);
    ASSERT_TRUE(wi.ok && hi.ok);
    EXPECT_EQ(hi.comments, wi.comments);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pixel arrays.
    EXPECT_TRUE(hi.rgb == wi.rgb) << view.back();
    // Not reached when an ASSERT above fails, so the images of such a run stay on disk.
    fs::remove_all(a);
    fs::remove_all(b);
  }
}

TEST(Headless, FallsBackToCoreThreeThree) {
  std::string dir = cli_tmpdir("headless_33");
  // a view that single precision resolves
  cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", "64x36", "--view", "-0.75", "0.1", "1e-2"}, dir,
                         {no_display, "MESA_GL_VERSION_OVERRIDE=3.3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "WARN\tcouldn't create surfaceless OpenGL core 4.1 context\n"
                         "WARN\tno FP64 support available, zoom depth will be limited\n"))
      << r.err;
  EXPECT_TRUE(has(r.out, ",ok,fp32,")) << r.out;
  fs::remove_all(dir);
}

TEST(Headless, InteractiveNeedsADisplay) {
  // No arguments at all must be refused just like --interactive, as interactive is the default
  // mode.
  for (const auto &args : {std::vector<std::string>{}, std::vector<std::string>{"--interactive"}}) {
    cli_result r = cli_run(AQ_BIN, args, ".", {no_display});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "FATAL\tno display: interactive mode needs a window")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Start-up alone needs no window, whatever the mode.
  cli_result overhead = cli_run(AQ_BIN, {"--overhead"}, ".", {no_display});
  EXPECT_EQ(overhead.status, 0) << overhead.err;
}
