// The program's start-up as a user meets it: exit statuses, messages and fixed texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "shell/startup.h"

namespace {

// Counts newline characters, so a last line with no newline at its end is left out: "a\nb" gives
// 1. The text passed in below ends in a newline, which makes the count the number of lines.
int count_lines(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Plain substring search with no anchoring. Callers put a leading or trailing "\n" or a level such
// as "WARN\t" into the part when it has to match a whole line.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

// Runs the same two options in both orders, since the first on the command line decides which text
// is printed and the other adds nothing.
TEST(Driver, HelpAndVersionGoToStandardOutput) {
  cli_result help = cli_run(AQ_BIN, {"--help", "--version"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match at index 0 alone, so this tests for a prefix without scanning
  // the rest. The usage line must repeat the path the program was started by.
  EXPECT_EQ(help.out.rfind(std::string(AQ_BIN) + " [argument]* [filename]\nArguments:\n\n", 0), 0u) << help.out;
  EXPECT_TRUE(has(help.out, "                        valid range from 0 (default) to 8\n"));
  // The fixed usage text first, whole; then one line for each option added beyond it.
  const std::string fixed_end = "If a filename argument is given, it will be loaded to set the\nviewing parameters.\n";
  size_t end = help.out.find(fixed_end);
  ASSERT_NE(end, std::string::npos) << help.out;
  // Moved past the closing sentence, so that the text before this point is the whole fixed usage,
  // final newline included, and the text after it starts with the added block.
  end += fixed_end.size();
  EXPECT_EQ(count_lines(help.out.substr(0, end)), 45);
  std::string more = help.out.substr(end);
  for (const char *option :
       {"\n    --frames A:B ", "\n    --no-bla ", "\n    --tiles A:B ", "\n    --threads N ", "\n    --png "})
    EXPECT_TRUE(has(more, option)) << option;
  EXPECT_EQ(help.err, "");

  cli_result version = cli_run(AQ_BIN, {"--version", "--help"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.1.0\n");
}

// The usage text of old stays line for line; every option the parser has learnt since
// is listed after it, one line each, so no option is accepted that --help keeps quiet.
TEST(Driver, HelpListsEveryFurtherOptionAfterTheUsageText) {
  cli_result help = cli_run(AQ_BIN, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(help.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Checked first because indices 44 to 46 are read next and the option rows begin at 47, so at
  // least one such row must exist.
  ASSERT_GT(lines.size(), 47u) << help.out;
  EXPECT_EQ(lines[44], "viewing parameters.");
  EXPECT_EQ(lines[45], "");
  EXPECT_EQ(lines[46], "More arguments:");
  std::string usage;
  // getline dropped the newlines. They are put back because the search for an option name below
  // accepts a newline as the end of the name.
  for (size_t i = 0; i < 45; ++i) usage += lines[i] + "\n";
  std::set<std::string> listed;
  // Group 1 is the option name. Group 2 is its argument with the single space before it, and has
  // length 0 when several spaces follow the name directly.
  static const std::regex row("    (--[a-z0-9-]+)( [^ ]+)? +[^ ].*");
  for (size_t i = 47; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    // The description must start in column 24. For "--frames A:B" the search starts at 4 + 8 + 4 =
    // 16, just past the argument, and skips the padding.
    EXPECT_EQ(lines[i].find_first_not_of(' ', 4 + m[1].length() + m[2].length()), 24u) << lines[i];
    EXPECT_LE(lines[i].size(), 79u) << lines[i];
    listed.insert(m[1]);
  }

  // Every option the parser accepts, once: in the fixed text or in the added block.
  for (int k = 0; k < option_count; ++k) {
    const option_row &o = option_table[k];
    // The space or newline after the name keeps --tile from being found in a line about --tiles.
    bool in_usage = std::regex_search(usage, std::regex(std::string("    ") + o.name + "[ \n]"));
    EXPECT_TRUE(in_usage || listed.count(o.name)) << o.name << " is accepted but --help does not list it";
    EXPECT_FALSE(in_usage && listed.count(o.name)) << o.name << " is listed twice";
    // A null help marks an option that the fixed usage text covers, so the added block must hold
    // exactly the options that have a help text.
    EXPECT_EQ(listed.count(o.name) != 0, o.help != nullptr) << o.name;
  }
  // The loop above goes from table to listing. Equal counts close the other direction: a row for
  // an option missing from the table would make the listing larger.
  EXPECT_EQ(int(listed.size()), int(std::count_if(option_table, option_table + option_count,
                                                  [](const option_row &o) { return o.help; })));
  EXPECT_TRUE(listed.count("--frames") && listed.count("--tiles"));
}

TEST(Driver, RejectedStartsExitWithStatusOne) {
  // The args may not be empty, as args[0] labels the failures. In the slice rows the factor is 2^4
  // = 16: 1000 / 16 = 62.5 fails on the width, while 1024 / 16 = 64 passes and 600 / 16 = 37.5
  // fails on the height.
  struct row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"--size", "640"}, "FATAL\t--size: invalid dimensions: 640\nFATAL\tcouldn't parse command line\n"},
      {{"--one-shot", "--interactive"},
       "FATAL\tincompatible argument combination\n"
       "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
      {{"--tile", "2x3", "--one-shot"}, "FATAL\tincompatible argument combination\n"},
      {{"--size", "1000x600", "--slice", "4"}, "FATAL\twidth is not a multiple of slice factor 16\n"},
      {{"--size", "1024x600", "--slice", "4"}, "FATAL\theight is not a multiple of slice factor 16\n"},
      {{"--threads", "0", "--one-shot"},
       "FATAL\t--threads: worker count must be a whole number from 1 to 256: 0\nFATAL\tcouldn't parse command line\n"},
      {{"--size", "100000x100000", "--one-shot"},
       "FATAL\t--size is too big for my tiny GLsizei, try increasing --slice\n"},
      // --verbose does not apply before the command line is checked
      {{"--verbose", "fatal", "--tile", "2", "--no-de", "--zoom", "0"},
       "FATAL\t--zoom: frame count must be positive: 0\n"},
  };
  for (const auto &r : rows) {
    cli_result res = cli_run(AQ_BIN, r.args);
    EXPECT_EQ(res.status, 1) << r.args[0];
    // Matched as a part of the output, so other lines on standard error do not fail the row.
    EXPECT_TRUE(has(res.err, r.message)) << res.err;
    EXPECT_EQ(res.out, "") << r.args[0];
  }
}

TEST(Driver, OverheadStartsAndStopsCleanly) {
  std::string dir = cli_tmpdir("overhead");
  // Slice 3 means a factor of 8, and 1000 / 8 = 125 and 600 / 8 = 75 are whole, so the size that
  // slice 4 rejects is accepted here.
  cli_result r = cli_run(AQ_BIN, {"--overhead", "--size", "1000x600", "--slice", "3"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "WARN\tavailable video memory: unknown\n")) << r.err;
  EXPECT_FALSE(has(r.err, "couldn't create window")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(Driver, FallsBackToCoreThreeThree) {
  // Mesa reads this variable and reports version 3.3, so the request for a 4.1 context fails.
  // Doubles in shaders came into the core with OpenGL 4.0, hence the second warning.
  cli_result r = cli_run(AQ_BIN, {"--overhead"}, ".", {"MESA_GL_VERSION_OVERRIDE=3.3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.err, "WARN\tcouldn't create window with OpenGL core 4.1 context\n"
                         "WARN\tno FP64 support available, zoom depth will be limited\n"))
      << r.err;
}

TEST(Driver, TilingWarnings) {
  cli_result a = cli_run(AQ_BIN, {"--tile", "2", "--no-de", "--overhead", "--size", "64x36"});
  EXPECT_TRUE(has(a.err, "WARN\ttiling with --no-de is prone to seams at tile boundaries\n")) << a.err;
  EXPECT_FALSE(has(a.err, "--no-glitch is prone"));
  // Neither switch is given here, yet the --no-glitch warning is due, because glitch correction is
  // off unless --glitch asks for it, as the third run does.
  cli_result b = cli_run(AQ_BIN, {"--tile", "2", "--overhead", "--size", "64x36"});
  EXPECT_TRUE(has(b.err, "WARN\ttiling with --no-glitch is prone to seams at tile boundaries\n")) << b.err;
  cli_result c = cli_run(AQ_BIN, {"--tile", "2", "--glitch", "--overhead", "--size", "64x36"});
  EXPECT_FALSE(has(c.err, "prone to seams")) << c.err;
}

TEST(Driver, BannerOnlyAtInfo) {
  cli_result quiet = cli_run(AQ_BIN, {"--overhead", "--size", "64x36"});
  EXPECT_FALSE(has(quiet.err, "GPU-based Mandelbrot Set explorer"));
  cli_result loud = cli_run(AQ_BIN_DEBUG, {"--overhead", "--size", "64x36", "--verbose", "info"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_TRUE(has(loud.err, "INFO\tabyssquester -- GPU-based Mandelbrot Set explorer\n")) << loud.err;
  EXPECT_TRUE(has(loud.err, "INFO\tVersion 0.1.0\n"));
}

TEST(Driver, ParameterFileThatCannotBeReadEndsWithAParseLine) {
  std::string dir = cli_tmpdir("badfile");
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before the program reads it.
  std::ofstream(dir + "/garbage.txt") << "nothing to see here\n";
  struct row {
    std::string file, name;
  } rows[] = {{dir + "/missing/view.ppm", "view.ppm"}, {dir + "/garbage.txt", "garbage.txt"}};
  for (const auto &r : rows) {
    cli_result res = cli_run(AQ_BIN, {"--one-shot", r.file}, dir);
    EXPECT_EQ(res.status, 1) << r.file;
    // The result line keeps its eight fields when loading fails, with the last six empty. It
    // carries the bare file name, whereas the message on standard error has the whole path.
    EXPECT_EQ(res.out, r.name + ",parse,,,,,,\n");
    EXPECT_TRUE(has(res.err, "FATAL\tfailed to load parameters: " + r.file + "\n")) << res.err;
  }
}

TEST(Driver, SavedImageLoadsBackToTheSameView) {
  std::string first = cli_tmpdir("roundtrip_a"), second = cli_tmpdir("roundtrip_b");
  // Kept as a string: its 55 decimals are needed at a radius of 3.5e-40, and a double would keep
  // about 17 digits.
  const std::string x = "-1.7548776662466927600495088963585286918946066177727931351";
  cli_result a = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "--view", x, "0.0", "3.5e-40"}, first);
  ASSERT_EQ(a.status, 0) << a.err;
  // deep inside the period-3 minibrot: every pixel interior, found without iterating
  EXPECT_EQ(a.out, ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1\n");
  std::string saved;
  // Keeps the last path seen, so it relies on the run leaving a single file.
  for (const auto &e : std::filesystem::directory_iterator(first)) saved = e.path().string();
  // No --view this time, so the location can come from the saved image alone.
  cli_result b = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", saved}, second);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(has(b.err, "NOTICE\tloaded parameter file: " + saved + "\n")) << b.err;
  std::string again;
  for (const auto &e : std::filesystem::directory_iterator(second)) again = e.path().string();
  auto header = [](const std::string &path) {
    std::string s = cli_slurp(path);
    return s.substr(0, s.find("\n# software"));
  };
  EXPECT_EQ(header(saved), header(again));
  // The loaded file is recorded by its base name, without the directory.
  EXPECT_TRUE(has(cli_slurp(again), "\n# filename " + saved.substr(saved.rfind('/') + 1) + "\n"));
}

// Past 52 bits the default is perturbation; the opt-in stays in double precision while
// a pixel spans enough steps of a double, and the image says so.
TEST(Driver, Fp64LongerKeepsDoublePrecisionPastItsUsualDepth) {
  // Near 0.74 neighbouring doubles are 2^-53, about 1.1e-16, apart, so this radius of 4e-14 still
  // spans some 360 steps.
  std::vector<std::string> view = {"--one-shot", "--size", "64x36", "--view",
                                   "-0.743643887037151", "0.131825904205330", "4e-14"};
  cli_result deflt = cli_run(AQ_BIN, view, cli_tmpdir("fp64_default"));
  ASSERT_EQ(deflt.status, 0) << deflt.err;
  EXPECT_EQ(deflt.out.rfind(",ok,fpxx,", 0), 0u) << deflt.out;
  std::string dir = cli_tmpdir("fp64_longer");
  // Added after the first run, so the switch is the one difference between the two command lines.
  view.push_back("--fp64-longer");
  cli_result r = cli_run(AQ_BIN, view, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(",ok,fp64,", 0), 0u) << r.out;
  std::string header;
  for (const auto &e : std::filesystem::directory_iterator(dir)) header = cli_slurp(e.path().string());
  // The string holds the whole image file, so a failure prints just its first 900 bytes and leaves
  // out most of the pixel data.
  EXPECT_TRUE(has(header, "\n# calc.fp fp64\n# calc.perturb no\n")) << header.substr(0, 900);
}

TEST(Driver, DoublePrecisionViewAndItsCoreThreeThreeFallback) {
  std::string a = cli_tmpdir("fp64"), b = cli_tmpdir("fp64_fallback");
  std::vector<std::string> args = {"--one-shot", "--size", "64x36", "--view", "-0.743643887037151",
                                   "0.131825904205330", "1e-10"};
  cli_result r = cli_run(AQ_BIN, args, a);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(",ok,fp64,", 0), 0u) << r.out;
  std::string header;
  for (const auto &e : std::filesystem::directory_iterator(a)) header = cli_slurp(e.path().string());
  EXPECT_TRUE(has(header, "\n# calc.fp fp64\n# calc.perturb no\n")) << header.substr(0, 900);

  // Without double precision the view cannot be drawn: single precision would give
  // blocks of one colour. It is refused, not rendered and called ok.
  cli_result f = cli_run(AQ_BIN, args, b, {"MESA_GL_VERSION_OVERRIDE=3.3"});
  // A view refused for lack of double precision is a failure with status 1, although its result
  // line reads the same as the "deep" lines of views beyond doubles, which end with status 0.
  EXPECT_EQ(f.status, 1) << f.err;
  EXPECT_TRUE(has(f.err, "WARN\tno FP64 support available, zoom depth will be limited\n")) << f.err;
  EXPECT_TRUE(has(f.err, "ERROR\tthe view needs double precision, which this OpenGL context lacks: "
                         "radius 1.000e-10 at 36 lines\n")) << f.err;
  EXPECT_EQ(f.out, ",deep,,,,,,\n");
  EXPECT_TRUE(std::filesystem::is_empty(b));
  EXPECT_FALSE(has(f.err, "link failed")) << f.err;
}

// Views of the seahorse valley just past double precision, each once rendered all
// interior and called ok: at 5e-15 and 5e-16 a bond point of no component was taken for
// the size of a period 3019 (3038) one around the view, and at 1e-15 the slice ended
// while the first points escaped.
TEST(Driver, SeahorseValleyPastDoublesEscapes) {
  for (const char *radius : {"5e-15", "1e-15", "5e-16"}) {
    cli_result r = cli_run(AQ_BIN, {"--one-shot", "--size", "64x36", "--view", "-0.743643887037151",
                                    "0.131825904205330", radius},
                           cli_tmpdir("seahorse"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // Captures the fifth field, which is 0.000000 for the all-interior view of the round-trip
    // test. The match refers into r.out, so that string has to outlive it.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("^,ok,fpxx,[0-9.]+,([0-9.]+),"))) << r.out;
    EXPECT_GT(std::stod(m[1]), 99.0) << radius << ": " << r.out;
  }
}

TEST(Driver, ViewsBeyondDoublesEndDeepAtOnce) {
  std::string dir = cli_tmpdir("beyond");
  // Both this exponent and the 1e-100000 below lie far under 4.9e-324, the smallest positive
  // double, and would become 0 if read as one.
  std::ofstream(dir + "/tiny.sft") << "r=0.1\ni=0.1\ns=1e-300000000\n";
  cli_result a = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "--view", "-1.25", "0.01", "1e-100000"}, dir);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, ",deep,,,,,,\n");
  // The bare name is found because the program runs in dir, and it comes back as the first field
  // of the result line.
  cli_result b = cli_run(AQ_BIN, {"--one-shot", "--size", "32x18", "tiny.sft"}, dir);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, "tiny.sft,deep,,,,,,\n");
}
