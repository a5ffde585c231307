// Batch modes as a user runs them: the files a one-shot, zoom or tiled run leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/ppm.h"

namespace fs = std::filesystem;

namespace {

// Saved images of a directory by the part of the name after the run's time stamp
// ("0000_00_00" for frame 0, row 0, column 0).
std::map<std::string, std::string> saved(const std::string &dir) {
  // A run that shares its second with another in the directory counts its stem on.
  static const std::regex form("abyssquester_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(?:-\\d+)?_(\\d{4,}(_\\d{2,}_\\d{2,})?)\\.ppm");
  std::map<std::string, std::string> files;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::smatch m;
    std::string name = e.path().filename().string();
    if (std::regex_match(name, m, form)) files[m[1]] = e.path().string();
    else files["unexpected:" + name] = e.path().string();
  }
  return files;
}

std::vector<std::string> keys(const std::map<std::string, std::string> &m) {
  std::vector<std::string> k;
  for (const auto &[key, value] : m) k.push_back(key);
  return k;
}

int count_lines(const std::string &s, const std::string &part) {
  int n = 0;
  for (size_t p = 0; (p = s.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

}  // namespace

TEST(Batch, OneShotSavesOneImageWithItsMetadata) {
  std::string dir = cli_tmpdir("oneshot");
  cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", "128x72"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = saved(dir);
  ASSERT_EQ(keys(files), std::vector<std::string>{"0000_00_00"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex(",ok,fp32,\\d+\\.\\d{6},\\d+\\.\\d{6},\\d+\\.\\d{6},,\n"))) << r.out;
  ppm_image img = ppm_load(files["0000_00_00"]);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 128);
  EXPECT_EQ(img.height, 72);
  ASSERT_FALSE(img.comments.empty());
  EXPECT_EQ(img.comments[0], "abyssquester -7.5000000000000000e-01 + 0.0000000000000000e+00 i @ 2.0000000000000000e+00");
  std::vector<std::string> order;
  for (size_t i = 1; i < img.comments.size(); ++i) order.push_back(img.comments[i].substr(0, img.comments[i].find(' ')));
  std::vector<std::string> expected = {
      "software", "version", "view.real", "view.imag", "view.radius", "view.aspect", "image.width",
      "image.height", "image.pixels", "calc.escaperadius", "calc.pixelspacing", "calc.fp", "calc.perturb",
      "calc.perturb.approx", "calc.perturb.refcount", "calc.perturb.maxglitch", "calc.perturb.maxblob",
      "calc.sharpness", "calc.distanceestimate", "colour.distanceestimate", "colour.weight",
      "colour.showglitches", "zoom", "tiling", "stats.result", "stats.maxiters", "stats.exterior",
      "stats.interior", "stats.glitch", "calc.perturb.bla"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ppm_meta(img, "calc.fp"), "fp32");
  EXPECT_EQ(ppm_meta(img, "zoom"), "no");
  EXPECT_EQ(ppm_meta(img, "stats.result"), "ok");

  // Interior pixels carry the interior colour, exterior ones the distance-estimate grey:
  // classify them against a plain double-precision escape-time loop over the same pixels.
  int mismatch = 0;
  for (int j = 0; j < 72; ++j)
    for (int i = 0; i < 128; ++i) {
      double cx = -0.75 + 2.0 * (i + 0.5 - 64) * 2 / 72, cy = 2.0 * (36 - j - 0.5) * 2 / 72;
      double x = 0, y = 0;
      int n = 0;
      for (; n < 100000 && x * x + y * y < 4; ++n) {
        double t = x * x - y * y + cx;
        y = 2 * x * y + cy;
        x = t;
      }
      const uint8_t *p = img.at(i, j);
      bool shown_interior = p[0] == 255 && p[1] == 178 && p[2] == 0;
      bool grey = p[0] == p[1] && p[1] == p[2];
      mismatch += (n == 100000) ? !shown_interior : !grey;
    }
  EXPECT_LE(mismatch, 128 * 72 / 50) << mismatch << " pixels disagree with the processor";
}

TEST(Batch, ZoomFramesHalveTheRadius) {
  std::string dir = cli_tmpdir("zoom");
  cli_result r = cli_run(AQ_BIN, {"--zoom", "3", "--size", "64x36", "--view", "-0.75", "0.1", "1"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto files = saved(dir);
  ASSERT_EQ(keys(files), (std::vector<std::string>{"0000_00_00", "0001_00_00", "0002_00_00"}));
  const char *radii[] = {"1.2800000000000000e+02", "6.4000000000000000e+01", "3.2000000000000000e+01"};
  int f = 0;
  for (const auto &[k, path] : files) {
    ppm_image img = ppm_load(path);
    ASSERT_TRUE(img.ok) << path;
    EXPECT_EQ(ppm_meta(img, "view.radius"), radii[f]);
    EXPECT_EQ(ppm_meta(img, "view.imag"), "1.0000000000000001e-01");
    EXPECT_EQ(ppm_meta(img, "zoom"), "yes");
    EXPECT_EQ(ppm_meta(img, "zoom.frame"), std::to_string(f));
    EXPECT_EQ(ppm_meta(img, "zoom.frames"), "3");
    ++f;
  }
  EXPECT_EQ(count_lines(r.err, "NOTICE\tzoom    "), 3) << r.err;
  EXPECT_EQ(count_lines(r.out, ",ok,"), 3) << r.out;
}

TEST(Batch, TilesAreNamedRowThenColumnAndJoinWithoutSeams) {
  std::string tiled = cli_tmpdir("tiled"), whole = cli_tmpdir("whole");
  std::vector<std::string> view = {"--view", "-0.7453", "0.1127", "0.01"};
  auto args = view;
  for (auto a : {"--tile", "2x3", "--size", "32x24"}) args.push_back(a);
  cli_result t = cli_run(AQ_BIN, args, tiled);
  ASSERT_EQ(t.status, 0) << t.err;
  auto files = saved(tiled);
  // The tiles, and the whole grid joined under the frame's name.
  ASSERT_EQ(keys(files), (std::vector<std::string>{"0000", "0000_00_00", "0000_00_01", "0000_01_00", "0000_01_01",
                                                   "0000_02_00", "0000_02_01"}));
  EXPECT_TRUE(t.err.find("NOTICE\ttile    6/6\n") != std::string::npos) << t.err;

  args = view;
  for (auto a : {"--one-shot", "--size", "64x72"}) args.push_back(a);
  cli_result w = cli_run(AQ_BIN, args, whole);
  ASSERT_EQ(w.status, 0) << w.err;
  ppm_image full = ppm_load(saved(whole)["0000_00_00"]);
  ASSERT_TRUE(full.ok);
  int differ = 0, total = 0;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 2; ++col) {
      char key[32];
      std::snprintf(key, sizeof key, "0000_%02d_%02d", row, col);
      ppm_image tile = ppm_load(files[key]);
      ASSERT_TRUE(tile.ok) << key;
      EXPECT_EQ(ppm_meta(tile, "tiling.row"), std::to_string(row));
      EXPECT_EQ(ppm_meta(tile, "tiling.col"), std::to_string(col));
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
          const uint8_t *a = tile.at(x, y), *b = full.at(col * 32 + x, row * 24 + y);
          int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
          differ += d > 24;
          ++total;
        }
    }
  // Tiles and the whole image sample the same points; only rounding at the boundary differs.
  EXPECT_LT(differ, total / 50) << differ << " of " << total;
}

TEST(Batch, SplitRunsMakeTheSameFilesAsOneRun) {
  std::string one = cli_tmpdir("split_one"), a = cli_tmpdir("split_a"), b = cli_tmpdir("split_b");
  std::vector<std::string> job = {"--zoom", "3", "--tile", "2x1", "--size", "32x18", "--view", "-1.25", "0.05", "1"};
  auto with = [&](std::vector<std::string> extra) {
    auto args = job;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  ASSERT_EQ(cli_run(AQ_BIN, job, one).status, 0);
  ASSERT_EQ(cli_run(AQ_BIN, with({"--frames", "0:1", "--tiles", "0"}), a).status, 0);
  ASSERT_EQ(cli_run(AQ_BIN, with({"--frames", "0:1", "--tiles", "1:"}), b).status, 0);
  ASSERT_EQ(cli_run(AQ_BIN, with({"--frames", "2:"}), b).status, 0);
  auto all = saved(one), part_a = saved(a), part_b = saved(b);
  // Only a run that renders a frame's whole grid joins it: the last run has all of frame 2.
  ASSERT_EQ(part_b.count("0002"), 1u);
  EXPECT_EQ(cli_slurp(part_b["0002"]), cli_slurp(all["0002"]));
  part_b.erase("0002");
  for (const char *joined : {"0000", "0001", "0002"}) EXPECT_EQ(all.erase(joined), 1u) << joined;
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(keys(part_a), (std::vector<std::string>{"0000_00_00", "0001_00_00"}));
  EXPECT_EQ(part_a.size() + part_b.size(), all.size());
  for (const auto &[k, path] : all) {
    std::string other = part_a.count(k) ? part_a[k] : part_b[k];
    ASSERT_FALSE(other.empty()) << k;
    EXPECT_EQ(cli_slurp(path), cli_slurp(other)) << k;
  }
  cli_result bad = cli_run(AQ_BIN, with({"--frames", "3:1"}), a);
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.find("FATAL\t--frames: invalid range: 3:1\n") != std::string::npos) << bad.err;
  cli_result alone = cli_run(AQ_BIN, {"--one-shot", "--tiles", "1:2"}, a);
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(alone.err.find("FATAL\t--tiles can only be used with --tile\n") != std::string::npos) << alone.err;
}

TEST(Batch, TimeoutSavesWhatItHas) {
  std::string dir = cli_tmpdir("timeout");
  cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", "64x36", "--timeout", "0", "--view", "-0.75", "0", "2"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // --timeout 0 means no budget: the render finishes
  EXPECT_TRUE(r.out.find(",ok,") != std::string::npos) << r.out;
  std::string cut = cli_tmpdir("timeout_cut");
  cli_result t = cli_run(AQ_BIN, {"--one-shot", "--size", "64x36", "--timeout", "0.000001",
                                  "--view", "-0.743643887037151", "0.131825904205330", "0.001"}, cut);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(count_lines(t.out, ",timeout,fp32,"), 1) << t.out;
  auto files = saved(cut);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(ppm_load(files.begin()->second).ok);
}

// The time limit holds in every phase of a deep render, the processor's long work
// included: the period search and the nucleus at 16634 bits (the first view's search
// ends after about 0.7 s here, its nucleus after about 2.3 s), a period search that
// finds nothing (the second, about 1 s), and cycles whose points need up to a million
// iterations each (the last row, large enough to take several times its limit: at
// 320x180 it came within it). The bound is generous; the timings themselves belong to
// the benchmarks.
TEST(Batch, TimeoutEndsEveryPhase) {
  struct row {
    const char *size, *x, *y, *r, *timeout;
  } rows[] = {
      {"64x36", "-1.9", "0", "1e-5000", "0.5"},
      {"64x36", "-1.9", "0", "1e-5000", "1.5"},
      {"64x36", "-0.1", "0.1", "1e-3000", "0.5"},
      {"1280x720", "-0.7436438870371587047521915061147797782152562079481812898168839018185607",
       "0.1318259042053119704931320563851406789729522793289189662091276774655135", "3e-32", "0.5"},
  };
  for (const auto &v : rows) {
    std::string dir = cli_tmpdir("timeout_phase");
    auto t0 = std::chrono::steady_clock::now();
    cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", v.size, "--timeout", v.timeout,
                                    "--view", v.x, v.y, v.r}, dir);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(r.out, ",timeout,fpxx,"), 1) << v.r << " " << v.timeout << ": " << r.out;
    EXPECT_LT(took, std::stod(v.timeout) + 5.0) << v.r << " with --timeout " << v.timeout;
    auto files = saved(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(ppm_load(files.begin()->second).ok);
  }
}

TEST(Batch, UnwritableDirectoryIsReportedAndTheRunGoesOn) {
  // Nobody, root included, can create files in /proc.
  cli_result r = cli_run(AQ_BIN, {"--zoom", "2", "--size", "32x18"}, "/proc");
  // Every frame is still rendered and tried; the failed saves fail the run.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_lines(r.err, "ERROR\tcouldn't open output file: abyssquester_"), 2) << r.err;
  EXPECT_EQ(count_lines(r.err, "ERROR\timages not saved: 2\n"), 1) << r.err;
  EXPECT_EQ(count_lines(r.out, ",ok,fp32,"), 2) << r.out;
  // With tiles, the joined image of the grid is one more save that fails, counted once.
  cli_result t = cli_run(AQ_BIN, {"--tile", "2x1", "--size", "32x18"}, "/proc");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(count_lines(t.err, "ERROR\tcouldn't open output file: abyssquester_"), 3) << t.err;
  EXPECT_EQ(count_lines(t.err, "ERROR\timages not saved: 3\n"), 1) << t.err;
}

// On a terminal a batch job keeps one status line up to date, out of the way of the log
// and result lines; with standard error going to a file the output is the same lines
// without it.
TEST(Batch, ProgressLineOnlyOnATerminal) {
  // At level info the engine logs while the line is up.
  std::vector<std::string> job = {"--zoom", "2", "--tile", "2x1", "--tiles", "1", "--size", "32x18", "--verbose", "info"};
  std::string tty_dir = cli_tmpdir("progress_tty"), file_dir = cli_tmpdir("progress_file");
  std::string command = std::string("cd '") + tty_dir + "' && script -qec \"'" + AQ_BIN + "'";
  for (const auto &a : job) command += " " + a;
  command += "\" /dev/null < /dev/null";
  std::string screen = cli_shell(command);
  cli_result plain = cli_run(AQ_BIN, job, file_dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(saved(tty_dir).size(), 2u) << screen;

  // Two images of the four this job has: the second tile of each frame.
  EXPECT_NE(screen.find("\rimage 1/2    0%  elapsed "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\rimage 2/2  100%  elapsed "), std::string::npos) << screen;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find("image "), std::string::npos) << plain.err;

  // What the terminal shows once every carriage return has done its work: the rows of
  // the plain run, no more and no less (times aside).
  static const std::regex stamp("\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(?:-\\d+)?|elapsed time: [0-9.]+");
  auto rows = [](const std::string &text, const std::string &newline) {
    std::vector<std::string> v;
    for (size_t p = 0; p < text.size();) {
      size_t e = text.find(newline, p);
      if (e == std::string::npos) e = text.size();
      std::string row = text.substr(p, e - p);
      row = row.substr(row.rfind('\r') == std::string::npos ? 0 : row.rfind('\r') + 1);
      if (row.find_first_not_of(' ') != std::string::npos) v.push_back(std::regex_replace(row, stamp, "T"));
      p = e + newline.size();
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(rows(screen, "\r\n"), rows(plain.out + plain.err, "\n")) << screen;
}
