// Render workers: several contexts computing one image give the image one context gives,
// in a window's share group and in a surfaceless one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/ppm.h"

namespace fs = std::filesystem;

namespace {

struct rendered {
  cli_result run;
  ppm_image image;
};

rendered one_shot(const std::vector<std::string> &view, const std::string &threads, bool display) {
  std::string dir = cli_tmpdir("workers_" + threads + (display ? "_x" : "_egl"));
  std::vector<std::string> args = {"--one-shot", "--threads", threads};
  args.insert(args.end(), view.begin(), view.end());
  rendered r;
  r.run = cli_run(AQ_BIN, args, dir, display ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY="});
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(dir)) files.push_back(e.path());
  if (files.size() == 1) r.image = ppm_load(files[0].string());
  fs::remove_all(dir);
  return r;
}

// Field k (from 0) of a result line.
std::string field(const std::string &line, int k) {
  std::stringstream ss(line.substr(0, line.find('\n')));
  std::string f;
  for (int i = 0; i <= k; ++i)
    if (!std::getline(ss, f, ',')) return "";
  return f;
}

}  // namespace

TEST(Workers, SeveralWorkersRenderTheImageOneRenders) {
  const std::string spiral_x = "-0.10109636384562216102578544573862256546380544282625";
  const std::string spiral_y = "0.95628651080914150077109605772997743580983333651053";
  struct row {
    const char *name;
    std::vector<std::string> view;
    const char *method;
  } rows[] = {
      // Large enough for several shares of the live points, in the later cycles too.
      {"single precision", {"--size", "320x180", "--view", "-0.7453", "0.1127", "0.01"}, "fp32"},
      {"double precision", {"--size", "320x180", "--view", "-0.743643887037151", "0.131825904205330", "1e-6"}, "fp64"},
      // Perturbation: enough points for several shares of a cycle, orbit and table
      // shared by all; the first row's first pass splits its init pass too.
      {"perturbation with the table", {"--size", "192x108", "--view", spiral_x, spiral_y, "1e-30"}, "fpxx"},
      {"perturbation", {"--size", "128x72", "--no-bla", "--view", spiral_x, spiral_y, "1e-20"}, "fpxx"},
      // Without rebasing one reference leaves glitches here: later passes correct them
      // with new references.
      {"glitch correction", {"--size", "128x72", "--no-bla", "--view", spiral_x, spiral_y, "1e-30"}, "fpxx"},
  };
  bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  for (const row &r : rows) {
    rendered one = one_shot(r.view, "1", display);
    ASSERT_EQ(one.run.status, 0) << r.name << "\n" << one.run.err;
    ASSERT_TRUE(one.image.ok) << r.name;
    EXPECT_EQ(field(one.run.out, 2), r.method) << one.run.out;
    if (std::string(r.name) == "glitch correction") {
      EXPECT_GE(std::atoi(field(one.run.out, 7).c_str()), 2) << one.run.out;
    }
    // Workers in hidden windows sharing the main one's objects, then in surfaceless contexts.
    for (bool with_display : {true, false}) {
      if (with_display && !display) continue;
      rendered many = one_shot(r.view, "5", with_display);
      ASSERT_EQ(many.run.status, 0) << r.name << "\n" << many.run.err;
      ASSERT_TRUE(many.image.ok) << r.name;
      EXPECT_EQ(many.run.out, one.run.out) << r.name;
      EXPECT_TRUE(many.image.rgb == one.image.rgb) << r.name << (with_display ? " (window)" : " (surfaceless)");
    }
  }
}

// A zoom from double precision into perturbation, and then below a double's range: the
// small first frames wake only a few workers and the later ones the rest, a slice's init
// pass is split among the workers ready for it, and the perturbation step program is
// rebuilt where a frame needs the other kind. Every frame is the one a single worker gives.
TEST(Workers, ZoomAcrossTheMethodsRendersTheFramesOneRenders) {
  struct row {
    const char *name;
    std::vector<std::string> args;
  } rows[] = {
      {"double precision to perturbation",
       {"--zoom", "60", "--frames", "44:51", "--size", "200x120", "--view", "-0.743643887037151",
        "0.131825904205330", "1e-16"}},
      {"perturbation below a double's range",
       {"--zoom", "1030", "--frames", "1016:1021", "--size", "48x48", "--view", "0", "1", "1e-306"}},
  };
  for (const row &r : rows) {
    std::vector<std::vector<unsigned char>> frames[2];
    std::string out[2];
    const char *threads[2] = {"1", "5"};
    for (int t = 0; t < 2; ++t) {
      std::string dir = cli_tmpdir(std::string("workers_zoom_") + threads[t]);
      std::vector<std::string> args = {"--threads", threads[t]};
      args.insert(args.end(), r.args.begin(), r.args.end());
      cli_result run = cli_run(AQ_BIN, args, dir, {"DISPLAY="});
      ASSERT_EQ(run.status, 0) << r.name << "\n" << run.err;
      out[t] = run.out;
      std::vector<std::string> files;
      for (const auto &e : fs::directory_iterator(dir)) files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      for (const std::string &f : files) {
        ppm_image image = ppm_load(f);
        ASSERT_TRUE(image.ok) << f;
        frames[t].push_back(image.rgb);
      }
      fs::remove_all(dir);
    }
    EXPECT_EQ(out[1], out[0]) << r.name;
    if (r.args[1] == "60") {
      EXPECT_NE(out[0].find(",fp64,"), std::string::npos) << out[0];
      EXPECT_NE(out[0].find(",fpxx,"), std::string::npos) << out[0];
    }
    ASSERT_EQ(frames[1].size(), frames[0].size()) << r.name;
    for (size_t k = 0; k < frames[0].size(); ++k)
      EXPECT_TRUE(frames[1][k] == frames[0][k]) << r.name << ", frame " << k;
  }
}
