/*
 * Checks the text that logging puts out, comparing it with literal expected output. Log messages
 * are caught by capture_log at a chosen level, while log_result is caught on standard output by
 * capture_stdout. The result table gives every row the same figures, so differences between its
 * lines come from file name, result and method alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <mpfr.h>

#include "log_capture.h"
#include "platform/logging.h"

namespace {

std::string capture_stdout(auto &&fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Logging, LevelFilterAndPrefixes) {
  // The number in each message is the level itself, so LOG_OOPS must be 0 and the levels
  // consecutive. The limit is inclusive: with LOG_NOTICE, messages 0 to 4 appear and 5 and 6 do
  // not.
  auto all = [] {
    for (int l = LOG_OOPS; l <= LOG_DEBUG; ++l) log_message(log_level_t(l), "m%d\n", l);
  };
  EXPECT_EQ(capture_log(LOG_NOTICE, all), "OOPS\tm0\nFATAL\tm1\nERROR\tm2\nWARN\tm3\nNOTICE\tm4\n");
  EXPECT_EQ(capture_log(LOG_FATAL, all), "OOPS\tm0\nFATAL\tm1\n");
  EXPECT_EQ(capture_log(LOG_DEBUG, all).find("DEBUG\tm6\n") != std::string::npos, true);
}

TEST(Logging, PrintsHighPrecisionNumbersInFull) {
  mpfr_t x;
  // 200 bits hold about 60 decimal digits, enough for the 40 in the text.
  mpfr_init2(x, 200);
  mpfr_set_str(x, "0.1234567890123456789012345678901234567890", 10, MPFR_RNDN);
  std::string s = capture_log(LOG_NOTICE, [&] { log_message(LOG_NOTICE, "view.real %Re\n", x); });
  mpfr_clear(x);
  // rfind from position 0 can match only at the start, so further digits may follow the expected
  // ones.
  EXPECT_EQ(s.rfind("NOTICE\tview.real 1.2345678901234567890123456789012345678900", 0), 0u) << s;
}

TEST(Logging, ResultLineShapes) {
  struct row {
    const char *file;
    result_t result;
    render_method_t method;
    const char *line;
  } rows[] = {
      {"dir/sub/view.ppm", result_parse, render_method_fp32, "view.ppm,parse,,,,,,\n"},
      {"view.ppm", result_deep, render_method_fpxx, "view.ppm,deep,,,,,,\n"},
      {"dir/sub/view.ppm", result_glitch, render_method_fpxx,
       "view.ppm,glitch,fpxx,1000.000000,60.000000,40.000000,0.500000,3\n"},
      {nullptr, result_ok, render_method_fp32, ",ok,fp32,1000.000000,60.000000,40.000000,,\n"},
      {"a\\b.ppm", result_timeout, render_method_fp64,
       "a\\b.ppm,timeout,fp64,1000.000000,60.000000,40.000000,,\n"},
      // a name that holds the separator, a quote or a line break is quoted as CSV does
      {"d,ir/a,b.ppm", result_parse, render_method_fp32, "\"a,b.ppm\",parse,,,,,,\n"},
      {"say \"hi\".ppm", result_deep, render_method_fp32, "\"say \"\"hi\"\".ppm\",deep,,,,,,\n"},
      {"two\nlines\r.ppm", result_deep, render_method_fp32, "\"two\nlines\r.ppm\",deep,,,,,,\n"},
      {"x", result_t(5), render_method_fp32, ""},
      {"x", result_ok, render_method_t(3), ""},
  };
  for (const auto &r : rows)
    EXPECT_EQ(capture_stdout([&] { log_result(r.file, r.result, r.method, 1000, 60, 40, 0.5, 3); }),
              r.line);
}
