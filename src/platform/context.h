#pragma once
// The OpenGL contexts of a run: the main one, in a window or (batch modes without a
// display) through EGL's surfaceless platform, and worker contexts that share its
// objects and are made current on their own threads.

#include "platform/logging.h"

struct GLFWwindow;

enum context_kind {
  context_none = 0,
  context_window = 1,       // GLFW window on a display
  context_surfaceless = 2,  // EGL without any display server; nothing is shown
};

struct context_desc {
  int width, height;  // window size
  const char *title;
  bool need_window;  // interactive: a window or nothing
  bool hidden;       // a window that is never shown (tests)
  bool geometry_given;  // the window's size was asked for: refused, not shrunk, when too big
  bool several_workers;  // render workers, each a context, may do the vertex work
  bool core33_only;      // skip the 4.1 attempt: the fallback as a context without doubles gets it
};

struct context {
  context_kind kind;
  GLFWwindow *window;  // context_window
  void *egl_display;   // context_surfaceless: EGLDisplay
  void *egl_context;   // EGLContext
  bool fp64;           // a 4.1 core context was obtained, else 3.3
  bool closing;        // the stop signal where there is no window to close
  int width, height;   // the window's size, fitted to the screen
  const char *title;
  bool hidden;
};

enum context_result {
  context_ok = 0,
  context_no_display = 1,  // a window was needed and there is no display
  context_failed = 2,      // the messages say why
};

// Makes the main context (4.1 core, else 3.3 core), makes it current on the calling
// thread and loads the OpenGL entry points. On failure everything made is released.
context_result context_begin(context *c, const context_desc *d);
void context_end(context *c);

bool context_should_close(const context *c);
void context_set_should_close(context *c);

// A context sharing buffers, textures and programs with the main one; made and
// released on the main thread, made current on exactly one worker thread.
struct context_worker {
  GLFWwindow *window;
  void *egl_context;
};

bool context_worker_begin(context *c, context_worker *w);
void context_worker_end(context *c, context_worker *w);
bool context_worker_make_current(context *c, context_worker *w);
void context_worker_release(context *c);

// "llvmpipe" or "softpipe" in GL_RENDERER: fragment work is spread over the cores by
// the driver, everything else runs on the thread that issues it.
bool context_is_software();
// Whether the current context offers the OpenGL extension `name`.
bool context_has_extension(const char *name);
// Cores this process may run on (its CPU affinity), at least 1.
int context_available_cores();
