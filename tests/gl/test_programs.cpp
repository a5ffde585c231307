// Every program of the render engine links, with distance estimation on and off,
// under the 4.1 preamble and the 3.3 fallback, with at most warnings in its log.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gl_retry.h"
#include "log_capture.h"
#include "render/render_engine.h"
#include "platform/shader.h"

namespace {

// Builds the engine's shader programs in a real OpenGL context and checks both the link status and
// the captured log. The four short tests at the end pass their context and DE choices to
// build_all, which hands the resulting programs to check_linked. The global FP64 decides whether
// the double-precision passes are built and checked. A separate test feeds compile_program a
// broken fragment shader and checks what is logged.
void check_linked(GLuint program, const char *name) {
  // Starts at 0 because glGetProgramiv writes nothing for an invalid name: a program of 0 then
  // fails both expectations.
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_NE(program, 0u) << name;
  EXPECT_EQ(linked, GL_TRUE) << name;
}

void build_all(bool want41, bool de) {
  gl_context ctx;
  if (!gl_context_begin_retry(&ctx, 128, 72, want41)) GL_SKIP("no OpenGL context");
  // The context already exists here, so it must be ended before the skip leaves the function.
  if (want41 && !FP64) {
    gl_context_end(&ctx);
    GL_SKIP("no 4.1 context");
  }
  // DE is global and outlives this test, so it is set before anything is built and put back to
  // true at the end.
  DE = de;
  render s{};
  std::string text = capture_log(LOG_DEBUG, [&] {
    render_begin(&s);
    // Requests each switch combination up front, so that its messages land in the captured text
    // and the loop below finds its program.
    for (int v = 0; v < fp32_colour_variants; ++v) fp32_colour_variant(&s.fp32_colour, v);
    render_passes_make(&s, render_method_fp32);
    if (FP64) {
      render_passes_make(&s, render_method_fp64);
      render_passes_make(&s, render_method_fpxx);
    }
  });
  EXPECT_EQ(text.find("failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("error"), std::string::npos) << text;
  check_linked(s.fp32_fillc.program, "fp32_fillc");
  for (int v = 0; v < fp32_colour_variants; ++v)
    check_linked(s.fp32_colour.variant[v].program,
                 ("fp32_colour, switches " + std::to_string(v)).c_str());
  check_linked(s.fp32_colour.program2, "fp32_colour2");
  check_linked(s.passes.fp32.init.program, "fp32_init");
  check_linked(s.passes.fp32.step.program, "fp32_step");
  check_linked(s.passes.fp32.unescaped.program, "fp32_unescaped");
  check_linked(s.passes.fp32.escaped.program, "fp32_escaped");
  if (FP64) {
    check_linked(s.passes.fp64.init.program, "fp64_init");
    check_linked(s.passes.fp64.step.program, "fp64_step");
    check_linked(s.passes.fp64.unescaped.program, "fp64_unescaped");
    check_linked(s.passes.fp64.escaped.program, "fp64_escaped");
  } else {
    // Without FP64 only the fp32 passes were made, so these keep the zero from the initialisation
    // of s.
    EXPECT_EQ(s.passes.fp64.init.program, 0u);
    EXPECT_EQ(s.passes.fp64.escaped.program, 0u);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  render_end(&s);
  // The earlier glGetError cleared the flag it returned, so an error here points to render_end.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  gl_context_end(&ctx);
  DE = true;
}

}  // namespace

// A stage that does not compile is named with its program and stage, with the compiler's
// own words, not only as a failed link.
TEST(Programs, StageCompileFailureIsReportedWithItsLog) {
  gl_context ctx;
  if (!gl_context_begin_retry(&ctx, 128, 72, true)) GL_SKIP("no OpenGL context");
  const char *vert = "void main() { gl_Position = vec4(0.0); }\n";
  const char *frag = "out vec4 colour;\nvoid main() { colour = undeclared_thing; }\n";
  GLint program = 0;
  std::string text = capture_log(LOG_WARN, [&] { program = compile_program("broken", vert, nullptr, frag); });
  EXPECT_NE(text.find("ERROR\tbroken: OpenGL fragment shader compile failed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR\tbroken: fragment shader compile log\n"), std::string::npos) << text;
  EXPECT_NE(text.find("undeclared_thing"), std::string::npos) << text;
  // The vertex source is valid, so only the fragment stage may be blamed.
  EXPECT_EQ(text.find("vertex shader compile failed"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR\tbroken: OpenGL shader program link failed\n"), std::string::npos) << text;
  // OpenGL ignores a program name of 0 here.
  glDeleteProgram(GLuint(program));
  glGetError();
  gl_context_end(&ctx);
}

TEST(Programs, Core41WithDE) { build_all(true, true); }
TEST(Programs, Core41WithoutDE) { build_all(true, false); }
TEST(Programs, Core33WithDE) { build_all(false, true); }
TEST(Programs, Core33WithoutDE) { build_all(false, false); }
