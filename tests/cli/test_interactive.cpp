// The window as a user drives it: keys and clicks sent through the X server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/ppm.h"

namespace fs = std::filesystem;

namespace {

int count(const std::string &s, const std::string &part) {
  int n = 0;
  for (size_t p = 0; (p = s.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

// Waits until the file holds at least `n` occurrences of `part`.
bool wait_for(const std::string &path, const std::string &part, int n, double seconds = 60) {
  for (int i = 0; i < int(seconds * 20); ++i) {
    if (count(cli_slurp(path), part) >= n) return true;
    usleep(50000);
  }
  return false;
}

// The program quits on the key's press and its window is gone before xdotool sends the
// release, so xdotool fails there and the key stays held on the server, auto-repeating
// into the next test's window; release it explicitly.
void press_quit(const std::string &w) {
  cli_shell("xdotool key --window " + w + " q 2>/dev/null");
  cli_shell("xdotool keyup q 2>/dev/null");
}

std::string find_window() {
  std::string id = cli_shell("timeout 30 xdotool search --sync --onlyvisible --name '^abyssquester' 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

TEST(Interactive, KeysClicksScreenshotAndQuit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("interactive");
  cli_process p = cli_spawn(AQ_BIN, {"--size", "128x72", "--verbose", "info"}, dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(wait_for(p.out_path, ",ok,fp32,", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool windowfocus --sync " + w + " 2>/dev/null");

  cli_shell("xdotool key --window " + w + " Next");  // Page Down: zoom out about the centre
  ASSERT_TRUE(wait_for(p.out_path, ",ok,", 2)) << cli_slurp(p.err_path);
  cli_shell("xdotool mousemove --window " + w + " 32 18 click 1");  // zoom in about a point
  ASSERT_TRUE(wait_for(p.out_path, ",ok,", 3)) << cli_slurp(p.err_path);
  cli_shell("xdotool key --window " + w + " 7");  // weight 2: redraw only, no new render
  cli_shell("xdotool key --window " + w + " s");
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tsaved: ", 1)) << cli_slurp(p.err_path);
  press_quit(w);
  cli_result r = cli_finish(p, 20);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, ",ok,fp32,"), 3) << r.out;
  EXPECT_NE(r.err.find("NOTICE\tview.real -7.5000000000000000e-01\nNOTICE\tview.imag 0.0000000000000000e+00\n"
                       "NOTICE\tview.radius 2.0000000000000000e+00\n"
                       "NOTICE\tcalc.fp fp32\nNOTICE\tcalc.perturb no\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("NOTICE\tview.radius 2.828427124746"), std::string::npos) << r.err;
  // The click moved the centre towards the clicked point, so both parts changed.
  EXPECT_EQ(count(r.err, "NOTICE\tview.real "), 2) << r.err;
  EXPECT_EQ(count(r.err, "NOTICE\tview.imag "), 2) << r.err;

  std::string shot;
  for (const auto &e : fs::directory_iterator(dir)) shot = e.path().string();
  EXPECT_TRUE(std::regex_search(shot, std::regex("/abyssquester_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_0000\\.ppm$"))) << shot;
  ppm_image img = ppm_load(shot);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 128);
  EXPECT_EQ(ppm_meta(img, "zoom"), "no");
  EXPECT_EQ(ppm_meta(img, "tiling"), "no");
  EXPECT_EQ(ppm_meta(img, "calc.perturb.refcount"), "0");
  EXPECT_EQ(ppm_meta(img, "colour.weight"), "2.0000000000000000e+00");
}

TEST(Interactive, ClosingTheWindowDuringATileSetSavesNothingMore) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("close_tiles");
  // Deep enough that each tile takes a while at this size: the window must outlive the
  // search for it (a tile set at 128x72 and 0.002 was over in half a second).
  cli_process p = cli_spawn(AQ_BIN, {"--tile", "10", "--size", "256x144", "--view", "-0.743643887037151",
                                     "0.131825904205330", "1e-10"}, dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty());
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tsaved: ", 1)) << cli_slurp(p.err_path);
  cli_shell(std::string(AQ_X_CLOSE) + " " + w);
  cli_result r = cli_finish(p, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  int files = int(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  EXPECT_LT(files, 100);
  EXPECT_EQ(files, count(r.err, "NOTICE\tsaved: "));
}

// New input abandons a render that several workers are computing; the next one is shown
// and quitting in the middle of a render ends the program cleanly.
TEST(Interactive, InputAbortsARenderOfSeveralWorkers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("interactive_workers");
  // Long enough at this size that the key arrives while the first render runs.
  cli_process p = cli_spawn(AQ_BIN, {"--threads", "3", "--size", "1280x720", "--verbose", "info", "--view",
                                     "-0.743643887037151", "0.131825904205330", "1e-10"}, dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(wait_for(p.err_path, "INFO\tpass: 1\n", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool windowfocus --sync " + w + " 2>/dev/null");
  cli_shell("xdotool key --window " + w + " Next");  // zoom out: abandons the first render
  ASSERT_TRUE(wait_for(p.out_path, ",ok,fp64,", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool key --window " + w + " Next");
  ASSERT_TRUE(wait_for(p.err_path, "INFO\tpass: 1\n", 3)) << cli_slurp(p.err_path);
  press_quit(w);  // quit while the workers are at it
  cli_result r = cli_finish(p, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  // Three renders started; the first was abandoned, the third cut short by quitting.
  EXPECT_EQ(count(r.err, "INFO\tpass: 1\n"), 3) << r.err;
  EXPECT_EQ(count(r.out, ",ok,fp64,"), 1) << r.out;
  EXPECT_NE(r.err.find("NOTICE\tview.radius 1.414213562373"), std::string::npos) << r.err;
}

// P steps through the built-in gradients (Shift+P back) by colouring again, with no new
// render; screenshots of a supersampled window are saved at the pixel size.
TEST(Interactive, PaletteKeyAndSupersampledScreenshots) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("interactive_palette");
  cli_process p = cli_spawn(AQ_BIN, {"--size", "64x36", "--supersample", "2", "--palette", "fire"}, dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(wait_for(p.out_path, ",ok,fp32,", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool windowfocus --sync " + w + " 2>/dev/null");
  cli_shell("xdotool key --window " + w + " p");
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tpalette: ice\n", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool key --window " + w + " s");
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tsaved: ", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool key --window " + w + " shift+p shift+p");
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tpalette: classic\n", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool key --window " + w + " s");
  ASSERT_TRUE(wait_for(p.err_path, "NOTICE\tsaved: ", 2)) << cli_slurp(p.err_path);
  press_quit(w);
  cli_result r = cli_finish(p, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, ",ok,fp32,"), 1) << r.out;

  std::vector<std::string> shots;
  for (const auto &e : fs::directory_iterator(dir)) shots.push_back(e.path().string());
  std::sort(shots.begin(), shots.end());
  ASSERT_EQ(shots.size(), 2u);
  const char *palettes[] = {"ice", "classic"};
  for (size_t k = 0; k < 2; ++k) {
    ppm_image img = ppm_load(shots[k]);
    ASSERT_TRUE(img.ok) << shots[k];
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 36);
    EXPECT_EQ(ppm_meta(img, "colour.palette"), palettes[k]);
    EXPECT_EQ(ppm_meta(img, "image.supersample"), "2");
    EXPECT_EQ(ppm_meta(img, "image.width"), "64");
  }
}

// Zooms, goes back twice and forward once, and copies the location it ends at; the held
// button's zoom and the overlay run through the debug build, which checks every OpenGL
// call of the overlay too.
TEST(Interactive, BackForwardCopyAndOverlay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("history");
  cli_process p = cli_spawn(AQ_BIN_DEBUG, {"--size", "128x72"}, dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(wait_for(p.out_path, ",ok,", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool windowfocus --sync " + w + " 2>/dev/null");
  cli_shell("xdotool key --window " + w + " i h");  // the overlay and the keys
  struct step {
    const char *input;
    int renders;  // result lines so far once it is done
  } steps[] = {{"key Prior", 2}, {"mousemove 32 18 click 1", 3}, {"key BackSpace", 4},
               {"key ctrl+z", 5}, {"key shift+BackSpace", 6}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.input);
    std::string input = s.input;
    size_t space = input.find(' ');
    cli_shell("xdotool " + input.substr(0, space) + " --window " + w + input.substr(space) +
              " 2>/dev/null");
    ASSERT_TRUE(wait_for(p.out_path, ",ok,", s.renders)) << cli_slurp(p.err_path);
  }
  cli_shell("xdotool key --window " + w + " c");
  ASSERT_TRUE(wait_for(p.err_path, "location copied", 1)) << cli_slurp(p.err_path);
  // Held down, the button zooms on until it is let go; that view is then finished.
  cli_shell("xdotool mousemove --window " + w + " 64 36 mousedown 1 sleep 0.8 mouseup 1");
  ASSERT_TRUE(wait_for(p.out_path, ",ok,", 8)) << cli_slurp(p.err_path);
  press_quit(w);
  cli_result r = cli_finish(p, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  // One Page Up from the default view: where the history ends after back, back, forward.
  EXPECT_NE(r.out.find("-7.500000000000000000e-01 +\n0.000000000000000000e+00 i\n"
                       "1.41421356237309515e+00 @\n"),
            std::string::npos)
      << r.out;
  const std::string radii[] = {"2.0000000000000000e+00", "1.4142135623730951e+00",
                               "1.0000000000000002e+00", "1.4142135623730951e+00",
                               "2.0000000000000000e+00", "1.4142135623730951e+00"};
  size_t at = 0;
  for (const std::string &radius : radii) {
    at = r.err.find("NOTICE\tview.radius " + radius, at);
    ASSERT_NE(at, std::string::npos) << radius << "\n" << r.err;
    ++at;
  }
  // The held zoom went on past the click's one step.
  EXPECT_GT(count(r.err.substr(at), "NOTICE\tview.radius "), 2) << r.err;
  EXPECT_EQ(r.err.find("OpenGL error"), std::string::npos) << r.err;
}

// The quit key is answered while a deep render works, not after it.
TEST(Interactive, QuitDuringADeepRender) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  std::string dir = cli_tmpdir("quit_deep");
  cli_process p = cli_spawn(AQ_BIN, {"--size", "640x360", "--verbose", "info", "--view",
                                     "-0.743643887037158704752191506114774",
                                     "0.131825904205311970493132056385139", "1e-30"},
                            dir);
  std::string w = find_window();
  ASSERT_FALSE(w.empty()) << "no window";
  ASSERT_TRUE(wait_for(p.err_path, "INFO\tpass: 1\n", 1)) << cli_slurp(p.err_path);
  cli_shell("xdotool windowfocus --sync " + w + " 2>/dev/null");
  const auto pressed = std::chrono::steady_clock::now();
  press_quit(w);
  cli_result r = cli_finish(p, 20);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
  EXPECT_EQ(r.status, 0) << r.err;
  // Generous, for a busy machine: the render alone takes many seconds here, so the bound
  // only tells quitting during the render from quitting after it.
  EXPECT_LT(seconds, 1.5) << r.err;
  EXPECT_EQ(count(r.out, ",ok,"), 0) << r.out;
}
