#pragma once
// A hidden window with an OpenGL core context for GL tests; tests skip cleanly when
// no display is available.

#include <cstdlib>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "shell/logging.h"
#include "render/utility.h"

struct gl_context {
  GLFWwindow *window = nullptr;
};

// Makes a 4.1 core context (or 3.3 when `want41` is false or 4.1 fails), sets FP64.
inline bool gl_context_begin(gl_context *c, int width = 128, int height = 72, bool want41 = true) {
  if (!log_target) log_target = stderr;
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  for (int attempt = want41 ? 0 : 1; attempt < 2 && !c->window; ++attempt) {
    int major = attempt == 0 ? 4 : 3, minor = attempt == 0 ? 1 : 3;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
    c->window = glfwCreateWindow(width, height, "abyssquester test", nullptr, nullptr);
    FP64 = attempt == 0;
  }
  if (!c->window) {
    glfwTerminate();
    return false;
  }
  glfwMakeContextCurrent(c->window);
  glewExperimental = GL_TRUE;
  glewInit();
  glGetError();
  return true;
}

inline void gl_context_end(gl_context *c) {
  if (c->window) glfwDestroyWindow(c->window);
  c->window = nullptr;
  glfwTerminate();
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
