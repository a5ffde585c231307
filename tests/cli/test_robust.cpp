// Bad input and hostile surroundings as an adversarial user makes them: each ends with a
// clear message and exit status 1, in bounded time, and leaves no image behind nor
// touches one already there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/ppm.h"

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

namespace {

// The README's deep centre: at radius 1 it has far more digits than 53 bits hold.
const std::string deep_x = "-0.10109636384562216102578544573862256546380544282625",
                  deep_y = "0.95628651080914150077109605772997743580983333651053";

// A command line (bash, in a fresh directory, with $AQ and $AQ_DEBUG the two programs)
// that makes a fault, what it must say, its exit status and the files it must leave:
// each left entry matches one of `left` and each of `left` matches one entry. A row whose
// command exits 77 could not set up its fault here (no address space limit, or one under
// which the program cannot even start, as with a sanitizer's shadow memory) and is skipped.
struct fault_row {
  const char *what;
  std::string command;
  std::string message;  // in standard error, or "" for none
  std::string out;      // in standard output, or "" for none
  int status;
  std::vector<std::string> left;  // regular expressions
  std::string absent = ",ok,";    // in neither stream
  std::string header = "";        // a comment line of every image left, or "" for none
};

const std::string tile = "abyssquester_[0-9_-]+_0000_[0-9]{2}_[0-9]{2}\\.ppm";
const std::string hang_up_after_first_tile =
    "while ! ls abyssquester_*_0000_00_00.ppm >/dev/null 2>&1; do sleep 0.05; done; ";

std::vector<fault_row> fault_rows() {
  return {
      {"memory: buffers that cannot be had",
       "ulimit -v 1500000 2>/dev/null && \"$AQ\" --version >/dev/null 2>&1 || exit 77; exec \"$AQ\" --one-shot --size 4096x4096 --view -0.75 0 1.5",
       "ERROR\tnot enough memory for a 4096x4096 image: ", "", 1, {}},
      {"memory: the limit that hung the driver",
       "ulimit -v 1750000 2>/dev/null && \"$AQ\" --version >/dev/null 2>&1 || exit 77; exec \"$AQ\" --one-shot --size 4096x4096 --view -0.75 0 1.5",
       "; try --tile or --slice\n", "", 1, {}},
      {"zoom frame far below its starting radius",
       "exec \"$AQ\" --zoom 101 --frames 100:100 --size 64x36 --view " + deep_x + " " + deep_y + " 1",
       "", ",ok,fpxx,", 0, {"abyssquester_[0-9_-]+_0100_00_00\\.ppm"}, ",ok,fp32,"},
      {"double precision missing",
       "MESA_GL_VERSION_OVERRIDE=3.3 exec \"$AQ\" --one-shot --size 64x36 --view " + deep_x + " " + deep_y + " 1e-30",
       "ERROR\tthe view needs double precision, which this OpenGL context lacks: radius 1.000e-30 at 36 lines\n",
       ",deep,,,,,,\n", 1, {}},
      {"file name with a comma, a quote and a line break",
       "printf 'Re: -0.75\\nIm: 0.1\\nZoom: 1\\n' > $'a,\"b\"\\nc.kfr'; exec \"$AQ\" --one-shot --size 32x18 a*",
       "", "\"a,\"\"b\"\"\nc.kfr\",ok,fp32,", 0, {"a,\"b\"\nc\\.kfr", tile}, "", "filename a,\"b\"\\nc.kfr"},
      {"two tiled jobs in the same second",
       "\"$AQ\" --tile 2 --size 32x18 --threads 2 & \"$AQ\" --tile 2 --size 32x18 --threads 2; wait $!",
       "", "", 0, {"abyssquester_[0-9_-]+_0000(_0[01]_0[01])?\\.ppm"}, ""},
      {"corners= of a view at 1e-90",
       "printf 'v {\\n corners=-0.75000000000000000000000000000000000000000000000000000000000000000000000000000000000000000003/"
       "-0.74999999999999999999999999999999999999999999999999999999999999999999999999999999999999999997/"
       "0.10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000/"
       "0.10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000002\\n}\\n' > v.par; "
       "exec \"$AQ\" --one-shot --size 32x18 v.par",
       "NOTICE\tloaded parameter file: v.par\n", ",fpxx,", 0, {"v\\.par", tile}, "", "view.radius 9.9999999999999999e-93"},
      {"carriage returns alone ending lines",
       "printf 'Re: -0.75\\rIm: 0.1\\rZoom: 1\\r' > cr.kfr; exec \"$AQ\" --one-shot --size 32x18 cr.kfr",
       "NOTICE\tloaded parameter file: cr.kfr\n", ",ok,fp32,", 0, {"cr\\.kfr", tile}, ""},
      {"a joined image of more pixels than an int counts, hung up after its first tile",
       "\"$AQ\" --tile 1000 --size 64x64 --threads 2 & " + hang_up_after_first_tile + "kill -HUP $!; wait $!",
       "NOTICE\tsaved: ", "", 128 + SIGHUP, {tile}, "runtime error"},
      {"output pipe closed by its reader",
       "\"$AQ\" --tile 3 --size 32x32 --threads 2 | head -1; exit ${PIPESTATUS[0]}",
       "WARN\tstandard output is closed: no more result lines\n", ",ok,fp32,", 0,
       {tile, "abyssquester_[0-9_-]+_0000\\.ppm"}, ""},
      {"quit signal in a tiled job",
       "ulimit -c 0; \"$AQ\" --tile 1000 --size 64x64 --threads 2 & " + hang_up_after_first_tile + "kill -QUIT $!; wait $!",
       "NOTICE\tsaved: ", "", 128 + SIGQUIT, {tile}, "runtime error"},
      {"debug build with several render workers",
       "exec \"$AQ_DEBUG\" --one-shot --size 64x36 --threads 4 --view -0.743643887037151 0.131825904205330 1e-10",
       "", ",ok,fp64,", 0, {tile}, "OpenGL error"},
  };
}

}  // namespace

TEST(Robust, FaultsOfSurroundingsEndAsTheySay) {
  const std::vector<std::string> env = {std::string("AQ=") + AQ_BIN, std::string("AQ_DEBUG=") + AQ_BIN_DEBUG};
  int skipped = 0;
  for (const fault_row &r : fault_rows()) {
    std::string dir = cli_tmpdir("robust_fault");
    cli_process p = cli_spawn("/bin/bash", {"-c", r.command}, dir, env);
    cli_result res = cli_finish(p, 120);
    if (res.status == 77) {
      ++skipped;
      std::filesystem::remove_all(dir);
      continue;
    }
    EXPECT_EQ(res.status, r.status) << r.what << "\n" << res.err;
    EXPECT_TRUE(has(res.err, r.message)) << r.what << "\n" << res.err;
    EXPECT_TRUE(has(res.out, r.out)) << r.what << "\n" << res.out;
    if (!r.absent.empty()) {
      EXPECT_FALSE(has(res.err, r.absent)) << r.what << "\n" << res.err;
      EXPECT_FALSE(has(res.out, r.absent)) << r.what << "\n" << res.out;
    }
    std::vector<std::string> left = entries(dir);
    std::vector<bool> matched(r.left.size(), false);
    for (const std::string &name : left) {
      bool known = false;
      for (size_t k = 0; k < r.left.size(); ++k)
        if (std::regex_match(name, std::regex(r.left[k]))) known = matched[k] = true;
      EXPECT_TRUE(known) << r.what << ": left " << name;
      if (name[0] != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".ppm") == 0) {
        ppm_image image = ppm_load(dir + "/" + name);
        EXPECT_TRUE(image.ok) << r.what << ": " << name;
        if (!r.header.empty()) {
          EXPECT_NE(std::find(image.comments.begin(), image.comments.end(), r.header), image.comments.end())
              << r.what << ": " << name;
        }
      }
    }
    for (size_t k = 0; k < r.left.size(); ++k) EXPECT_TRUE(matched[k]) << r.what << ": none like " << r.left[k];
    std::filesystem::remove_all(dir);
  }
  if (skipped) std::printf("skipped %d rows whose fault cannot be made here\n", skipped);
}

// A deep view whose orbit runs past a million entries, under limits of address space at
// which the orbit's table or the threads that build it could not be had: the render either
// ends as usual or says that memory for the orbit is lacking, and never aborts.
TEST(Robust, DeepOrbitUnderAnAddressSpaceLimitEndsCleanly) {
  const std::string view =
      "Re: -0.749624497378761682078626204268361386845295278123640257544815714245582864796728016987502039767791356081486877471965951748581253882975777885730827532104698067397213779012974511726247624509405298147130483778736122972203130169470392874699999999999999989999999999999999999999499999999999999999980\\n"
      "Im: 0.034270108740460169451729515457494748680515346724391118531748547383705957729359301718429997787132227942154534366289982005919142082076326747807809784967848438076905104018293013090695421984135743924258851663672311920874163384970654955099999999999999990000000000000000000000000000000000000000000\\n"
      "Zoom: 5.00e227\\nIterations: 1200000\\n";
  for (const char *limit : {"2000000", "3000000", "4000000"}) {
    std::string dir = cli_tmpdir("robust_orbit");
    const std::string command = std::string("printf '") + view + "' > v.kfr; ulimit -v " + limit +
                                " 2>/dev/null && \"$AQ\" --version >/dev/null 2>&1 || exit 77; "
                                "exec \"$AQ\" --one-shot --size 160x90 v.kfr";
    const std::vector<std::string> env = {std::string("AQ=") + AQ_BIN};
    cli_process p = cli_spawn("/bin/bash", {"-c", command}, dir, env);
    cli_result res = cli_finish(p, 120);
    std::filesystem::remove_all(dir);
    if (res.status == 77) continue;
    EXPECT_TRUE(res.status == 0 || res.status == 1) << limit << ": status " << res.status << "\n" << res.err;
    if (res.status == 0) {
      EXPECT_TRUE(has(res.out, ",ok,fpxx,")) << limit << "\n" << res.out;
    } else {
      EXPECT_TRUE(has(res.err, "memory")) << limit << "\n" << res.err;
    }
    EXPECT_FALSE(has(res.err, "terminate called")) << limit << "\n" << res.err;
  }
}

// A deep frame of a zoom sequence is the image a one-shot of the same view makes: the
// sequence kept every digit of its centre.
TEST(Robust, DeepZoomFrameIsTheOneShotOfItsView) {
  std::string dir = cli_tmpdir("robust_zoom");
  cli_result zoom = cli_run(AQ_BIN, {"--zoom", "101", "--frames", "100:100", "--size", "64x36", "--view",
                                     deep_x, deep_y, "1"}, dir + "/zoom");
  // frame 100 has the radius 128 / 2^100
  cli_result one = cli_run(AQ_BIN, {"--one-shot", "--size", "64x36", "--view", deep_x, deep_y,
                                    "1.0097419586828951e-28"}, dir + "/one");
  ASSERT_EQ(zoom.status, 0) << zoom.err;
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(zoom.out, one.out);
  EXPECT_TRUE(has(one.out, ",ok,fpxx,")) << one.out;
  std::vector<std::string> z = entries(dir + "/zoom"), o = entries(dir + "/one");
  ASSERT_EQ(z.size(), 1u);
  ASSERT_EQ(o.size(), 1u);
  ppm_image a = ppm_load(dir + "/zoom/" + z[0]), b = ppm_load(dir + "/one/" + o[0]);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.rgb == b.rgb);
  for (const char *key : {"view.real ", "view.imag ", "view.radius "}) {
    auto line = [&](const ppm_image &img) {
      for (const auto &c : img.comments)
        if (c.rfind(key, 0) == 0) return c;
      return std::string();
    };
    EXPECT_EQ(line(a), line(b)) << key;
    EXPECT_FALSE(line(a).empty()) << key;
  }
  std::filesystem::remove_all(dir);
}

// Two tiled jobs started together in one directory: each job's images, tiles and joined
// image, share one stem of their own, so that the join recipe never mixes them.
TEST(Robust, JobsOfTheSameSecondKeepToTheirOwnStems) {
  bool same_second = false;
  for (int attempt = 0; attempt < 3 && !same_second; ++attempt) {
    std::string dir = cli_tmpdir("robust_stems");
    std::vector<std::string> args = {"--tile", "2", "--size", "32x18", "--threads", "2"};
    cli_process a = cli_spawn(AQ_BIN, args, dir), b = cli_spawn(AQ_BIN, args, dir);
    std::set<std::string> stems;
    for (cli_process *p : {&a, &b}) {
      cli_result r = cli_finish(*p, 120);
      ASSERT_EQ(r.status, 0) << r.err;
      std::set<std::string> own;
      std::regex saved("NOTICE\tsaved: (abyssquester_[0-9_-]+?)_0000(_\\d\\d_\\d\\d)?\\.ppm\n");
      int files = 0;
      for (std::sregex_iterator m(r.err.begin(), r.err.end(), saved), end; m != end; ++m, ++files)
        own.insert((*m)[1]);
      EXPECT_EQ(files, 5) << r.err;
      EXPECT_EQ(own.size(), 1u) << r.err;  // one stem for the whole job
      stems.insert(own.begin(), own.end());
    }
    EXPECT_EQ(stems.size(), 2u);  // and none shared
    EXPECT_EQ(entries(dir).size(), 10u);  // the claims are gone
    for (const auto &s : stems) same_second = same_second || (s.size() > 2 && s.compare(s.size() - 2, 2, "-1") == 0);
    std::filesystem::remove_all(dir);
  }
  EXPECT_TRUE(same_second) << "the jobs never started in the same second";
}
