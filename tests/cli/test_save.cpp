// Saving as a user meets it: PNG files that reload their view, joined tiles, and saves
// that fail (full or read-only disks, signals, taken names) without leaving a wrong
// image or overwriting anything.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#include "cli/cli_run.h"
#include "cli/png.h"
#include "cli/ppm.h"
#include "platform/logging.h"
#include "params/parse.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every entry of a directory, hidden ones included, by name.
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The one saved image whose name ends in `tail` (for example "_0000_00_00.png").
std::string saved_with(const std::string &dir, const std::string &tail) {
  std::string found;
  for (const auto &n : entries(dir))
    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) {
      EXPECT_EQ(found, "") << "two images end in " << tail;
      found = dir + "/" + n;
    }
  return found;
}

// The view a parameter file loads, as the three "%Re" texts.
std::vector<std::string> loaded_view(const std::string &path) {
  mpfr_t cx, cy, cz;
  mpfr_inits2(53, cx, cy, cz, (mpfr_ptr)nullptr);
  std::vector<std::string> view;
  if (!log_target) log_target = stderr;
  if (load_parameter_file(path.c_str(), cx, cy, cz)) {
    for (mpfr_ptr x : {cx, cy, cz}) {
      char *s = nullptr;
      mpfr_asprintf(&s, "%Re", x);
      view.push_back(s);
      mpfr_free_str(s);
    }
    view.push_back(std::to_string(mpfr_get_prec(cx)));
  }
  mpfr_clears(cx, cy, cz, (mpfr_ptr)nullptr);
  return view;
}

// Runs the program in a private mount namespace with a fresh tmpfs of the given mount
// options on `dir`; status 99 when the namespace or the mount cannot be had here.
cli_result run_on_tmpfs(const std::string &dir, const std::string &mount_options,
                        const std::vector<std::string> &args) {
  std::string command = "mount -t tmpfs -o " + mount_options + " tmpfs '" + dir + "' || exit 99; cd '" + dir +
                        "' && '" + AQ_BIN + "'";
  for (const auto &a : args) command += " '" + a + "'";
  command += "; status=$?; ls -A; exit $status";
  std::vector<std::string> unshare = {geteuid() == 0 ? "-m" : "-Urm", "sh", "-c", command};
  cli_result r = cli_run("/usr/bin/unshare", unshare, dir);
  if (r.status == 127 || (r.status == 1 && has(r.err, "unshare failed"))) r.status = 99;
  return r;
}

}  // namespace

// A PNG loads back to exactly the view it was rendered from, the long centre of a deep
// view included, and holds the same pixels and metadata as the PPM of the same render.
TEST(Save, PngReloadsItsViewAndMatchesThePpm) {
  struct row {
    std::string name;
    std::vector<std::string> view;
  };
  const std::vector<row> rows = {
      {"default", {}},
      {"deep", {"--view", "-1.7548776662466927600495088963585286918946066177727931351", "0.0", "3.5e-40"}},
  };
  for (const auto &v : rows) {
    std::string png_dir = cli_tmpdir("png_" + v.name), ppm_dir = cli_tmpdir("ppm_" + v.name);
    std::vector<std::string> args = {"--one-shot", "--size", "64x36"};
    args.insert(args.end(), v.view.begin(), v.view.end());
    std::vector<std::string> png_args = args;
    png_args.push_back("--png");
    cli_result a = cli_run(AQ_BIN, png_args, png_dir), b = cli_run(AQ_BIN, args, ppm_dir);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    std::string png_path = saved_with(png_dir, "_0000_00_00.png"), ppm_path = saved_with(ppm_dir, "_0000_00_00.ppm");
    ASSERT_NE(png_path, "") << v.name;
    EXPECT_TRUE(has(a.err, "NOTICE\tsaved: " + png_path.substr(png_dir.size() + 1) + "\n")) << a.err;
    EXPECT_EQ(entries(png_dir).size(), 1u);

    png_file png = png_file_load(png_path);
    ppm_image ppm = ppm_load(ppm_path);
    ASSERT_TRUE(png.ok && ppm.ok) << v.name;
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 36);
    EXPECT_TRUE(png.rgb == ppm.rgb) << v.name;
    // Title and Software for the reader, then every header entry under its own key.
    EXPECT_EQ("abyssquester " + png.text["Title"], ppm.comments[0]);
    EXPECT_EQ(png.text["Software"], "abyssquester");
    for (size_t i = 1; i < ppm.comments.size(); ++i) {
      std::string key = ppm.comments[i].substr(0, ppm.comments[i].find(' '));
      EXPECT_EQ(png.text[key], ppm_meta(ppm, key)) << v.name << " " << key;
    }
    std::vector<std::string> from_png = loaded_view(png_path), from_ppm = loaded_view(ppm_path);
    ASSERT_EQ(from_png.size(), 4u) << v.name;
    EXPECT_EQ(from_png, from_ppm) << v.name;
    EXPECT_EQ(from_png[0], ppm_meta(ppm, "view.real"));
    if (v.name == "deep") {
      EXPECT_GT(std::stoi(from_png[3]), 140);
    }
  }
}

// Cut or damaged where the view is kept, a PNG is refused as a parameter file, and the
// run that was asked to load it saves nothing.
TEST(Save, CorruptOrTruncatedPngIsRefused) {
  std::string dir = cli_tmpdir("png_bad");
  cli_result made = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "--png"}, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string good = cli_slurp(saved_with(dir, "_0000_00_00.png"));
  size_t title = good.find("tEXtTitle");
  ASSERT_NE(title, std::string::npos);
  struct row {
    std::string name, bytes;
  };
  std::string no_radius = good;
  no_radius.replace(good.find(" @ ", title), 3, " ! ");
  const std::vector<row> rows = {
      {"signature only", good.substr(0, 8)},
      {"cut in the title", good.substr(0, title + 20)},
      {"cut before the title's checksum", good.substr(0, good.find("tEXtSoftware") - 2)},
      {"title without radius", no_radius},
      {"not a png", "\x89PNG\r\n\x1b\n" + good.substr(8)},
  };
  for (const auto &r : rows) {
    std::string bad = cli_tmpdir("png_bad_case");
    std::ofstream(bad + "/bad.png", std::ios::binary) << r.bytes;
    cli_result res = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "bad.png"}, bad);
    EXPECT_EQ(res.status, 1) << r.name << "\n" << res.err;
    EXPECT_TRUE(has(res.err, "FATAL\tfailed to load parameters: bad.png\n")) << r.name << "\n" << res.err;
    EXPECT_EQ(entries(bad), std::vector<std::string>{"bad.png"}) << r.name;
  }
}

// A grid rendered whole by one process is also saved as one image, pixel for pixel its
// tiles, in the chosen format; its view is the whole view.
TEST(Save, WholeGridIsJoinedFromItsTiles) {
  for (bool png : {false, true}) {
    std::string dir = cli_tmpdir(png ? "join_png" : "join_ppm");
    std::vector<std::string> args = {"--tile", "3x2", "--size", "32x18", "--view", "-0.75", "0.1", "1.5"};
    if (png) args.push_back("--png");
    cli_result r = cli_run(AQ_BIN, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ext = png ? ".png" : ".ppm";
    EXPECT_EQ(entries(dir).size(), 7u);
    auto load = [&](const std::string &path, int *w, int *h) {
      if (png) {
        png_file i = png_file_load(path);
        *w = i.width, *h = i.height;
        return i.rgb;
      }
      ppm_image i = ppm_load(path);
      *w = i.width, *h = i.height;
      return i.rgb;
    };
    std::string whole_path = saved_with(dir, "_0000" + ext);
    ASSERT_NE(whole_path, "");
    int w = 0, h = 0;
    std::vector<uint8_t> whole = load(whole_path, &w, &h);
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 36);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 3; ++col) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "_0000_%02d_%02d%s", row, col, ext.c_str());
        int tw = 0, th = 0;
        std::vector<uint8_t> tile = load(saved_with(dir, tail), &tw, &th);
        ASSERT_EQ(tw, 32);
        ASSERT_EQ(th, 18);
        for (int y = 0; y < 18; ++y)
          ASSERT_TRUE(std::equal(tile.begin() + y * 96, tile.begin() + (y + 1) * 96,
                                 whole.begin() + ((row * 18 + y) * 96 + col * 32) * 3))
              << tail << " row " << y;
      }
    std::vector<std::string> view = loaded_view(whole_path);
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[0], "-7.5000000000000000e-01");
    EXPECT_EQ(view[1], "1.0000000000000001e-01");
    EXPECT_EQ(view[2], "1.5000000000000000e+00");
  }
}

// Tiles shared out over processes with --tiles are not joined by any of them; libvips
// joins them to the same image that one process makes.
TEST(Save, TilesOfSeveralProcessesJoinWithVips) {
  if (access("/usr/bin/vips", X_OK) != 0) GTEST_SKIP() << "vips (libvips-tools) is not installed";
  std::string whole_dir = cli_tmpdir("vips_whole"), dir = cli_tmpdir("vips_split");
  std::vector<std::string> args = {"--tile", "2x2", "--size", "32x18", "--png"};
  cli_result whole = cli_run(AQ_BIN, args, whole_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (std::string range : {"2:3", "0:1"}) {
    std::vector<std::string> part = args;
    part.insert(part.end(), {"--tiles", range});
    cli_result r = cli_run(AQ_BIN, part, dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ASSERT_EQ(entries(dir).size(), 4u);
  // As the README has it: the tiles in row order whichever process made them first.
  std::string out = cli_shell("cd '" + dir + "' && vips arrayjoin \"$(ls abyssquester_*_0000_??_??.png | sort -t_ -k5 | "
                              "tr '\\n' ' ')\" joined.png --across 2 2>&1 && echo done");
  ASSERT_TRUE(has(out, "done")) << out;
  png_file joined = png_file_load(dir + "/joined.png"), one = png_file_load(saved_with(whole_dir, "_0000.png"));
  ASSERT_TRUE(joined.ok && one.ok);
  EXPECT_EQ(joined.width, 64);
  EXPECT_EQ(joined.height, 36);
  EXPECT_TRUE(joined.rgb == one.rgb);
}

// Saves that fail: a message with the reason, no "saved" line, nothing left behind, and
// exit status 1 although the render itself was fine.
TEST(Save, FullOrReadOnlyDiskFailsTheRun) {
  struct row {
    std::string name, mount, message;
    std::vector<std::string> args;
  };
  const std::vector<row> rows = {
      {"disk full", "size=200k", "ERROR\terror writing to file: abyssquester_", {"--one-shot", "--size", "512x288"}},
      {"disk full, png", "size=8k", "ERROR\terror writing to file: abyssquester_", {"--one-shot", "--size", "512x288", "--png"}},
      {"read-only", "ro", "ERROR\tcouldn't open output file: abyssquester_", {"--one-shot", "--size", "64x36"}},
  };
  for (const auto &r : rows) {
    std::string dir = cli_tmpdir("savefail");
    cli_result res = run_on_tmpfs(dir, r.mount, r.args);
    if (res.status == 99) GTEST_SKIP() << "no private tmpfs here: " << res.err;
    EXPECT_EQ(res.status, 1) << r.name << "\n" << res.err;
    EXPECT_TRUE(has(res.err, r.message)) << r.name << "\n" << res.err;
    const char *reason = r.mount == "ro" ? "Read-only file system\n" : "No space left on device\n";
    EXPECT_TRUE(has(res.err, reason)) << r.name << "\n" << res.err;
    EXPECT_FALSE(has(res.err, "NOTICE\tsaved:")) << r.name << "\n" << res.err;
    EXPECT_TRUE(has(res.err, "ERROR\timages not saved: 1\n")) << r.name << "\n" << res.err;
    // The result line still tells what was rendered; the listing of the mount comes after it.
    EXPECT_EQ(res.out.rfind(",ok,fp32,", 0), 0u) << r.name << "\n" << res.out;
    EXPECT_EQ(std::count(res.out.begin(), res.out.end(), '\n'), 1) << r.name << ": left behind\n" << res.out;
  }
}

// A signal in the middle of a save takes the half-written file with it; so does one in
// a tiled job, whose joined image is open from its first tile to its last, while the
// tiles already saved stay whole.
TEST(Save, SignalDuringASaveLeavesNothingHalfWritten) {
  struct row {
    int sig;
    std::vector<std::string> args;
    size_t wait_for_files;  // saved images to wait for besides the temporary
  };
  const std::vector<row> rows = {
      {SIGTERM, {"--one-shot", "--size", "2048x1152", "--png"}, 0},
      {SIGINT, {"--one-shot", "--size", "2048x1152", "--png"}, 0},
      {SIGTERM, {"--tile", "3x3", "--size", "256x144"}, 2},
  };
  for (const auto &r : rows) {
    std::string dir = cli_tmpdir("signal");
    cli_process p = cli_spawn(AQ_BIN, r.args, dir);
    auto is_temp = [](const std::string &n) { return n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0; };
    auto is_image = [](const std::string &n) { return n[0] != '.'; };  // not a temporary, not the run's claim
    bool seen = false;
    for (int i = 0; i < 120000 && !seen; ++i) {
      std::vector<std::string> now = entries(dir);
      size_t temps = std::count_if(now.begin(), now.end(), is_temp);
      seen = temps > 0 && size_t(std::count_if(now.begin(), now.end(), is_image)) >= r.wait_for_files;
      if (!seen) {
        if (waitpid(p.pid, nullptr, WNOHANG) == p.pid) break;
        usleep(1000);
      }
    }
    ASSERT_TRUE(seen) << "the save was never caught in progress";
    kill(p.pid, r.sig);
    cli_result res = cli_finish(p, 60);
    EXPECT_EQ(res.status, 128 + r.sig) << res.err;
    std::vector<std::string> left = entries(dir);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), is_temp), 0) << strsignal(r.sig);
    EXPECT_GE(left.size(), r.wait_for_files);
    // The signal may come between an image's move to its name and the line saying so.
    int unannounced = 0;
    for (const auto &n : left) {
      unannounced += !has(res.err, "NOTICE\tsaved: " + n + "\n");
      EXPECT_TRUE(ppm_load(dir + "/" + n).ok) << n;
    }
    EXPECT_LE(unannounced, 1) << res.err;
  }
}

// Names are never shared or followed: runs of the same second get a counter on the stem
// (each run one stem of its own, which no file there yet has), and a link at the
// predicted name stays as it is, its target untouched.
TEST(Save, TakenNamesGetACounterAndLinksAreNotFollowed) {
  std::string dir = cli_tmpdir("names"), outside = cli_tmpdir("names_target");
  std::ofstream(outside + "/precious") << "keep me";
  // Links at the names of this second and the next few, where the runs will save.
  time_t now = time(nullptr);
  std::vector<std::string> links;
  for (int s = 0; s < 20; ++s) {
    time_t t = now + s;
    struct tm tm;
    localtime_r(&t, &tm);
    char name[128];
    strftime(name, sizeof name, "abyssquester_%Y-%m-%d_%H-%M-%S_0000_00_00.ppm", &tm);
    links.push_back(name);
    fs::create_symlink(outside + "/precious", dir + "/" + name);
  }
  std::vector<cli_process> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(cli_spawn(AQ_BIN, {"--one-shot", "--size", "32x18"}, dir));
  std::vector<std::string> saved;
  for (auto &p : runs) {
    cli_result r = cli_finish(p, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("NOTICE\tsaved: (\\S+)\n"))) << r.err;
    saved.push_back(m[1]);
  }
  EXPECT_EQ(cli_slurp(outside + "/precious"), "keep me");
  for (const auto &l : links) EXPECT_TRUE(fs::is_symlink(dir + "/" + l)) << l;
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(std::unique(saved.begin(), saved.end()), saved.end());
  for (const auto &s : saved) {
    EXPECT_TRUE(std::regex_match(s, std::regex("abyssquester_[0-9_-]*-[123]_0000_00_00\\.ppm"))) << s;
    EXPECT_FALSE(fs::is_symlink(dir + "/" + s)) << s;
    EXPECT_TRUE(ppm_load(dir + "/" + s).ok) << s;
  }
  EXPECT_EQ(entries(dir).size(), links.size() + 3);
}

// A render the engine ends "deep" says so in its image as well as in its result line.
TEST(Save, DeepResultIsWhatTheMetadataSays) {
  std::string dir = cli_tmpdir("deep_meta");
  cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "--view", "-1.25", "0.01", "1e-100000"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ",deep,,,,,,\n");
  ppm_image img = ppm_load(saved_with(dir, "_0000_00_00.ppm"));
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(ppm_meta(img, "stats.result"), "deep");
}
