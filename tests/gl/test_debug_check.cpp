// The debug build's check after OpenGL calls: each error logged with where it came from,
// at most 49 of them, then one notice that the rest go unreported.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gl/gl_context.h"
#include "log_capture.h"

TEST(DebugCheck, ReportsErrorsUpToTheCap) {
  gl_context ctx;
  GL_CONTEXT_OR_SKIP(ctx);
  opengl_error_printout_count = 0;
  std::string log = capture_log(LOG_NOTICE, [] {
    opengl_check_error("quiet", "a.cpp", 1);  // no error pending: nothing logged or counted
    EXPECT_EQ(opengl_error_printout_count, 0);
    for (int k = 0; k < 60; ++k) {
      glBindBuffer(0x1234, 0);  // not a buffer target: GL_INVALID_ENUM
      opengl_check_error("bind", "b.cpp", 7);
    }
  });
  gl_context_end(&ctx);
  EXPECT_EQ(opengl_error_printout_count, 60);
  std::string line = "WARN\tOpenGL error 1280 in bind() (b.cpp:7)\n";
  std::string expected;
  for (int k = 0; k < 49; ++k) expected += line;
  expected += "WARN\ttoo many OpenGL errors, not printing any more\n";
  EXPECT_EQ(log, expected);
}
