// Installing as a packager does: both programs and the manual page under a prefix.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "cli/cli_run.h"
#include "params/parse.h"

namespace fs = std::filesystem;

TEST(Install, PutsBothProgramsAndTheManualPageUnderThePrefix) {
  std::string prefix = cli_tmpdir("install");
  cli_result r = cli_run(AQ_CMAKE, {"--install", AQ_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char *program : {"abyssquester", "abyssquester-debug"}) {
    fs::path p = fs::path(prefix) / "bin" / program;
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(access(p.c_str(), X_OK), 0) << p;
    cli_result v = cli_run(p.string(), {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "0.1.0\n");
  }
  std::string page_path = (fs::path(prefix) / "share/man/man1/abyssquester.1").string();
  ASSERT_TRUE(fs::is_regular_file(page_path));
  std::string page = cli_slurp(page_path);
  for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "INTERACTIVE KEYS",
                              "RESULT LINE", "FILES", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  EXPECT_NE(page.find("abyssquester 0.1.0"), std::string::npos);

  // Every option of --help has its entry, with its text.
  std::string help = cli_run(AQ_BIN, {"--help"}).out;
  static const std::regex option("\n    (--[a-z0-9-]+)[^\n]*?  +([^ \n][^\n]*)");
  int options = 0;
  for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it, ++options) {
    std::string form = std::regex_replace((*it)[1].str(), std::regex("-"), "\\-");
    std::string text = std::regex_replace((*it)[2].str(), std::regex("-"), "\\-");
    size_t at = page.find(".TP\n\\fB" + form + "\\fR");
    ASSERT_NE(at, std::string::npos) << form;
    EXPECT_NE(page.find(text, at), std::string::npos) << form << ": " << text;
  }
  EXPECT_GE(options, 24);

  // The page formats without a warning.
  std::string warnings = cli_shell("groff -man -ww -z -Tutf8 '" + page_path + "' 2>&1");
  EXPECT_EQ(warnings, "");
}

// The depth that perturbation reaches follows from the cap on the centre's precision; the
// manual page and the README both state it, and must state what the cap gives.
TEST(Install, ManualAndReadmeGiveTheDeepLimitThatThePrecisionCapSets) {
  // precision_for_radius reaches the cap where 16 - log2 R = cap bits.
  double decimal_exponent = double(precision_max - 16) * std::log10(2.0);
  long hundreds = long(decimal_exponent / 100) * 100;
  std::string figure = "about 1e-" + std::to_string(hundreds),
              roff = "about 1e\\-" + std::to_string(hundreds),
              cap = std::to_string(precision_max) + " bits";
  std::string readme = cli_slurp(std::string(AQ_SOURCE_DIR) + "/README.md");
  std::string manual = cli_slurp(std::string(AQ_BINARY_DIR) + "/abyssquester.1");
  EXPECT_NE(readme.find(figure), std::string::npos) << figure;
  EXPECT_NE(readme.find(cap), std::string::npos) << cap;
  EXPECT_NE(manual.find(roff), std::string::npos) << roff;
  EXPECT_NE(manual.find(cap), std::string::npos) << cap;
  EXPECT_EQ(manual.find("1e\\-300"), std::string::npos);
}
