#pragma once
// An OpenGL core context for GL tests, made the way the program makes its own: a hidden
// window where there is a display, else EGL's surfaceless platform, so that these tests
// need no X server. Tests skip cleanly (or fail, under AQ_REQUIRE_GL) without one.

#include <cstdlib>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "platform/context.h"
#include "platform/utility.h"
#include "platform/logging.h"

struct gl_context {
  context c{};
  GLFWwindow *window = nullptr;  // only where a window was made
};

// A 4.1 core context (or 3.3 when `want41` is false or 4.1 fails), sets FP64. A test of
// window input asks for `need_window`; it has none without a display.
inline bool gl_context_begin(gl_context *g, int width = 128, int height = 72, bool want41 = true,
                             bool need_window = false) {
  if (!log_target) log_target = stderr;
  context_desc want{width, height, "abyssquester test", need_window, true, false, false, !want41};
  if (context_begin(&g->c, &want) != context_ok) return false;
  g->window = g->c.window;
  FP64 = g->c.fp64;
  WINDOW = g->window != nullptr;  // a surfaceless context has no window to draw into
  return true;
}

inline void gl_context_end(gl_context *g) {
  context_end(&g->c);
  g->window = nullptr;
}

// Passes driven directly, outside the render driver, draw (even with rasterizer discard)
// into whatever framebuffer is bound, and a surfaceless context has no complete one of its
// own: this binds a 1x1 one for them.
struct gl_scratch_framebuffer {
  GLuint fbo = 0, tex = 0;
};

inline void gl_scratch_framebuffer_begin(gl_scratch_framebuffer *f) {
  glGenTextures(1, &f->tex);
  glBindTexture(GL_TEXTURE_2D, f->tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &f->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, f->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f->tex, 0);
}

inline void gl_scratch_framebuffer_end(gl_scratch_framebuffer *f) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &f->fbo);
  glDeleteTextures(1, &f->tex);
  *f = gl_scratch_framebuffer{};
}

// Every GL test that cannot run for want of a context says so through here: with
// AQ_REQUIRE_GL set (the suite sets it) that is a failure, never a silent skip.
#define GL_SKIP(why)                                   \
  do {                                                 \
    if (std::getenv("AQ_REQUIRE_GL")) FAIL() << (why); \
    GTEST_SKIP() << (why);                             \
  } while (0)

#define GL_CONTEXT_OR_SKIP(ctx, ...)                                  \
  do {                                                                \
    if (!gl_context_begin(&(ctx), ##__VA_ARGS__)) GL_SKIP("no OpenGL context"); \
  } while (0)
