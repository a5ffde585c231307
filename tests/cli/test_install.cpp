// Installing as a packager does: both programs and the manual page under a prefix.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "cli/cli_run.h"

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
