// Bad input and hostile surroundings as an adversarial user makes them: each ends with a
// clear message and exit status 1, in bounded time, and leaves no image behind nor
// touches one already there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Robust, BadInputsAreRefusedAndLeaveNoImage) {
  std::string dir = cli_tmpdir("robust_bad");
  // An earlier image under the name a run in this second would take, and files to load.
  const std::string kept = "abyssquester_kept.ppm", kept_bytes = "P6\n# earlier image\n1 1\n255\nabc";
  std::ofstream(dir + "/" + kept) << kept_bytes;
  std::ofstream(dir + "/wide.kfr") << "Re: 0\nIm: 0\nZoom: 1e-400\n";
  std::ofstream(dir + "/words.sft") << "r=abc\ni=xyz\ns=1e-3\n";
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir + "/folder");
  const std::vector<std::string> before = entries(dir);

  struct row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"fifo"}, "ERROR\tfailed to load file: fifo: not a regular file\n"},
      {{"folder"}, "ERROR\tfailed to load file: folder: Is a directory\n"},
      {{"missing.kfr"}, "ERROR\tfailed to load file: missing.kfr: No such file or directory\n"},
      {{"words.sft"}, "ERROR\tfailed to parse file: words.sft\n"},
      {{"wide.kfr"}, "ERROR\tfailed to parse file: wide.kfr: view out of range (radius and centre at most 65536)\n"},
      {{"--view", "0", "0", "1e39"}, "FATAL\t--view: radius out of range (at most 65536): 1e39\n"},
      {{"--weight", "nan"}, "FATAL\t--weight: not a finite number: nan\n"},
      {{"--timeout", "inf"}, "FATAL\t--timeout: not a finite number: inf\n"},
      {{"--slice", "99999999999999"}, "FATAL\t--slice: number out of range: 99999999999999\n"},
      {{"--max-blob", "9999999999"}, "FATAL\t--max-blob: number out of range: 9999999999\n"},
      {{"--tile", "65536"}, "FATAL\t--tile: too many tiles: 65536\n"},
      {{"--tile", "40000x1", "--size", "65536x64"}, "FATAL\t--tile: the tiled image is too large: 2621440000x64\n"},
      {{"--zoom", "99999999999"}, "FATAL\t--zoom: number out of range: 99999999999\n"},
      {{"--zoom", "3", "--frames", "5:"}, "FATAL\t--frames: range selects no image (frames are 0 to 2)\n"},
      {{"--tile", "2", "--tiles", "4:9"}, "FATAL\t--tiles: range selects no image (tiles are 0 to 3)\n"},
      {{"--size", "16400x64", "--geometry", "640x64", "--slice", "4"},
       "FATAL\t--size 16400x64 is beyond this OpenGL's limit of "},
      {{"--geometry", "32768x32768", "--size", "64x64"}, "FATAL\t--geometry: window 32768x32768 is larger than the screen "},
  };
  for (const row &r : rows) {
    std::vector<std::string> args = r.args;
    // the batch modes save; the one-shot row is the default mode for those without one
    bool moded = false;
    for (const auto &a : args) moded = moded || a == "--zoom" || a == "--tile";
    if (!moded) args.insert(args.begin(), "--one-shot");
    cli_process p = cli_spawn(AQ_BIN, args, dir);
    cli_result res = cli_finish(p, 60);
    EXPECT_EQ(res.status, 1) << args.back() << "\n" << res.err;
    EXPECT_TRUE(has(res.err, r.message)) << res.err;
    EXPECT_FALSE(has(res.out, ",ok,")) << res.out;
    EXPECT_EQ(entries(dir), before) << args.back();
    EXPECT_EQ(cli_slurp(dir + "/" + kept), kept_bytes);
  }
  std::filesystem::remove_all(dir);
}

// With standard output or error closed the display connection would take the descriptor
// and log lines would corrupt its protocol stream: the run must still end, and save.
TEST(Robust, ClosedStandardStreamsDoNotHang) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  for (const char *redirect : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
    std::string dir = cli_tmpdir("robust_closed");
    std::string line = std::string("exec ") + AQ_BIN + " --one-shot --size 32x18 " + redirect;
    cli_process p = cli_spawn("/bin/sh", {"-c", line}, dir);
    cli_result res = cli_finish(p, 60);
    EXPECT_EQ(res.status, 0) << redirect;
    EXPECT_EQ(entries(dir).size(), 1u) << redirect;
    std::filesystem::remove_all(dir);
  }
}

// Every method, rendered by the debug build with its workers, raises no OpenGL error, in
// a window's context and in a surfaceless one (which has no default framebuffer).
TEST(Robust, DebugBuildRendersEachMethodWithoutOpenGLErrors) {
  struct row {
    const char *method;
    std::vector<std::string> view;
  } rows[] = {
      {"fp32", {}},
      {"fp64", {"--view", "-0.743643887037151", "0.131825904205330", "1e-10"}},
      {"fpxx", {"--view", "-0.743643887037151", "0.131825904205330", "1e-17"}},
  };
  const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  for (const row &r : rows)
    for (bool surfaceless : {false, true}) {
      if (!surfaceless && !display) continue;
      std::string dir = cli_tmpdir("robust_debug");
      std::vector<std::string> args = {"--one-shot", "--size", "64x36", "--threads", "3"};
      args.insert(args.end(), r.view.begin(), r.view.end());
      cli_result res = cli_run(AQ_BIN_DEBUG, args, dir,
                               surfaceless ? std::vector<std::string>{"DISPLAY="}
                                           : std::vector<std::string>{});
      const std::string where = surfaceless ? " (surfaceless)" : " (window)";
      EXPECT_EQ(res.status, 0) << res.err;
      EXPECT_TRUE(has(res.out, std::string(",ok,") + r.method + ",")) << res.out;
      EXPECT_FALSE(has(res.err, "OpenGL error")) << r.method << where << "\n" << res.err;
      EXPECT_FALSE(has(res.err, "too many OpenGL errors")) << r.method << where;
      std::filesystem::remove_all(dir);
    }
}
