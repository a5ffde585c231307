// Every program of the render engine links, with distance estimation on and off,
// under the 4.1 preamble and the 3.3 fallback, with at most warnings in its log.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gl_retry.h"
#include "log_capture.h"
#include "render_engine.h"

namespace {

void check_linked(GLuint program, const char *name) {
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_NE(program, 0u) << name;
  EXPECT_EQ(linked, GL_TRUE) << name;
}

void build_all(bool want41, bool de) {
  gl_context ctx;
  if (!gl_context_begin_retry(&ctx, 128, 72, want41)) GTEST_SKIP() << "no OpenGL context";
  if (want41 && !FP64) {
    gl_context_end(&ctx);
    GTEST_SKIP() << "no 4.1 context";
  }
  DE = de;
  render s{};
  std::string text = capture_log(LOG_DEBUG, [&] { render_begin(&s); });
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("error"), std::string::npos) << text;
  check_linked(s.fp32_fillc.program, "fp32_fillc");
  check_linked(s.fp32_colour.program, "fp32_colour");
  check_linked(s.fp32_colour.program2, "fp32_colour2");
  check_linked(s.fp32_init.program, "fp32_init");
  check_linked(s.fp32_step.program, "fp32_step");
  check_linked(s.fp32_unescaped.program, "fp32_unescaped");
  check_linked(s.fp32_escaped.program, "fp32_escaped");
  if (FP64) {
    check_linked(s.fp64_init.program, "fp64_init");
    check_linked(s.fp64_step.program, "fp64_step");
    check_linked(s.fp64_unescaped.program, "fp64_unescaped");
    check_linked(s.fp64_escaped.program, "fp64_escaped");
  } else {
    EXPECT_EQ(s.fp64_init.program, 0u);
    EXPECT_EQ(s.fp64_escaped.program, 0u);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  render_end(&s);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  gl_context_end(&ctx);
  DE = true;
}

}  // namespace

TEST(Programs, Core41WithDE) { build_all(true, true); }
TEST(Programs, Core41WithoutDE) { build_all(true, false); }
TEST(Programs, Core33WithDE) { build_all(false, true); }
TEST(Programs, Core33WithoutDE) { build_all(false, false); }
