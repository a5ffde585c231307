/*
 * Makes the main OpenGL context and the worker contexts that share its objects, through a GLFW
 * window where there is a display and through EGL without any surface elsewhere. Both ways ask for
 * 4.1 core first, then 3.3, and note in fp64 which one was obtained; workers are later made with
 * that same version. The main context's kind and its stored handles steer everything after that:
 * worker creation, release and teardown. Worker contexts have to be ended before the main one,
 * whose display or library they depend on.
 */
#include <GL/glew.h>

#include "platform/context.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLFW/glfw3.h>

#include "platform/gl_limits.h"
#include "platform/utility.h"

namespace {

bool have_display() {
  const char *d = std::getenv("DISPLAY");
  // A DISPLAY set to the empty string counts as no display, just as an unset one does.
  return d && *d;
}

void load_entry_points() {
  // Set before glewInit: a core profile no longer answers the single extension string GLEW
  // consults, so without this flag function pointers could stay null.
  glewExperimental = GL_TRUE;
  // Debian's GLEW is the GLX build: under an EGL context it loads every function and
  // then reports that it found no GLX display, which matters only to GLX users.
  glewInit();
  glGetError();  // core profiles raise an error inside glewInit
}

void window_hints(int major, int minor, bool visible) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
  glfwWindowHint(GLFW_VISIBLE, visible ? GL_TRUE : GL_FALSE);
}

// The caller picks the level because a failed 4.1 attempt is only a warning while 3.3 is still to
// be tried.
GLFWwindow *create_window(log_level_t level, int major, int minor, const context *c) {
  window_hints(major, minor, !c->hidden);
  GLFWwindow *window = glfwCreateWindow(c->width, c->height, c->title, nullptr, nullptr);
  if (!window) log_message(level, "couldn't create window with OpenGL core %d.%d context\n", major, minor);
  return window;
}

context_result window_begin(context *c, const context_desc *d) {
  int screen_width = 0, screen_height = 0;
  gl_limits_screen(&screen_width, &screen_height);
  if (!gl_limits_fit_window(&c->width, &c->height, d->geometry_given, screen_width, screen_height))
    return context_failed;
  if (!d->core33_only) c->window = create_window(LOG_WARN, 4, 1, c);
  // Taken between the two attempts, so a window from the 3.3 fallback leaves it false. With
  // core33_only the window is still null here, which gives false too.
  c->fp64 = c->window != nullptr;
  if (!c->window) c->window = create_window(LOG_ERROR, 3, 3, c);
  if (!c->window) {
    log_message(LOG_FATAL, "couldn't create window\n");
    return context_failed;
  }
  c->kind = context_window;
  // Entry points are looked up for the current context, so this has to precede load_entry_points.
  glfwMakeContextCurrent(c->window);
  load_entry_points();
  return context_ok;
}

// The lists are static because the caller gets a pointer to them; they differ only in the version.
const EGLint *egl_attributes(bool fp64) {
  static const EGLint v41[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE, EGL_NONE};
  static const EGLint v33[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE, EGL_NONE};
  return fp64 ? v41 : v33;
}

bool has_extension(const char *list, const char *name) {
  size_t n = std::strlen(name);
  // Accepts whole words only. Looking for "EGL_EXT_a" in "EGL_EXT_ab EGL_EXT_a", the first hit is
  // followed by 'b' and rejected, p moves on 9 characters, and the second hit ends the list and
  // counts. A null list gives false.
  for (const char *p = list; p && (p = std::strstr(p, name)); p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

// A failing step just returns: context_begin then calls context_end, which frees whatever handles
// have been stored in c by that time.
context_result surfaceless_begin(context *c, const context_desc *d) {
  // The platform is chosen before any display exists, so this asks for the client extensions,
  // which EGL lists under EGL_NO_DISPLAY.
  const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display || !has_extension(client, "EGL_MESA_platform_surfaceless")) {
    log_message(LOG_FATAL, "no display, and EGL has no surfaceless platform\n");
    return context_failed;
  }
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    log_message(LOG_FATAL, "couldn't initialize EGL without a display\n");
    return context_failed;
  }
  // Stored ahead of the remaining checks so that a failure in them still gets the display
  // terminated.
  c->egl_display = display;
  const char *ext = eglQueryString(display, EGL_EXTENSIONS);
  // The first extension allows making a context current with no surface, the second creating it
  // with no config. Binding the API is needed because EGL's default is OpenGL ES.
  if (!has_extension(ext, "EGL_KHR_surfaceless_context") ||
      !has_extension(ext, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_API)) {
    log_message(LOG_FATAL, "EGL cannot make an OpenGL context without a surface\n");
    return context_failed;
  }
  EGLContext ctx = d->core33_only ? EGL_NO_CONTEXT
                                  : eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                                     egl_attributes(true));
  // Read before ctx is reused for the 3.3 attempt, so it is true only for a 4.1 context.
  c->fp64 = ctx != EGL_NO_CONTEXT;
  if (!ctx && !d->core33_only)
    log_message(LOG_WARN, "couldn't create surfaceless OpenGL core %d.%d context\n", 4, 1);
  if (!ctx) ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, egl_attributes(false));
  if (!ctx) {
    log_message(LOG_ERROR, "couldn't create surfaceless OpenGL core %d.%d context\n", 3, 3);
    log_message(LOG_FATAL, "couldn't create context\n");
    return context_failed;
  }
  c->egl_context = ctx;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    log_message(LOG_FATAL, "couldn't make the surfaceless context current\n");
    return context_failed;
  }
  c->kind = context_surfaceless;
  load_entry_points();
  return context_ok;
}

}  // namespace

context_result context_begin(context *c, const context_desc *d) {
  *c = context{};
  c->width = d->width;
  c->height = d->height;
  c->title = d->title;
  c->hidden = d->hidden;
  // The software renderer rasterises with a pool of threads, one per core, woken at each
  // flush and at each wait for a result, and its contexts take turns at it: fragment work
  // split among the contexts runs no faster than in one (measured: a colouring pass in
  // fifteen parts, one a context, took as long as in one). With render workers the
  // vertex work is theirs, the contexts have little fragment work left, and waking full
  // pools at every cycle costs more than a whole cycle's work. The pool is sized when the
  // first context is made; the user's own choice stands.
  if (d->several_workers) setenv("LP_NUM_THREADS", "2", 0);
  context_result r = context_failed;
  // Once GLFW initialises, the window path is final: a failure there is returned and EGL is not
  // tried. Only a failed glfwInit, with no window required, falls through to the surfaceless path.
  if (have_display()) {
    if (glfwInit()) {
      r = window_begin(c, d);
      if (r != context_ok) context_end(c);
      return r;
    }
    log_message(d->need_window ? LOG_FATAL : LOG_WARN, "couldn't initialize glfw\n");
    if (d->need_window) return context_failed;
  } else if (d->need_window) {
    log_message(LOG_FATAL, "no display: interactive mode needs a window (DISPLAY is not set); "
                           "--one-shot, --tile and --zoom render without one\n");
    return context_no_display;
  }
  r = surfaceless_begin(c, d);
  if (r != context_ok) context_end(c);
  return r;
}

// Copes with a partly built context, since each handle is tested before it is released and cleared
// afterwards.
void context_end(context *c) {
  if (c->window) {
    glfwDestroyWindow(c->window);
    c->window = nullptr;
  }
  if (c->egl_display) {
    EGLDisplay display = c->egl_display;
    // EGL puts off destroying a context that is still current, so it is unbound first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (c->egl_context) eglDestroyContext(display, c->egl_context);
    eglTerminate(display);
    eglReleaseThread();
    c->egl_display = c->egl_context = nullptr;
  }
  // glfwInit may have run on the way to a surfaceless context; terminating is harmless
  // when it did not.
  glfwTerminate();
  c->kind = context_none;
}

bool context_should_close(const context *c) {
  // GLFW's own flag also rises when the user closes the window, so it decides wherever there is a
  // window.
  return c->window ? glfwWindowShouldClose(c->window) != 0 : c->closing;
}

void context_set_should_close(context *c) {
  c->closing = true;
  if (c->window) glfwSetWindowShouldClose(c->window, GLFW_TRUE);
}

bool context_worker_begin(context *c, context_worker *w) {
  *w = context_worker{};
  if (c->kind == context_window) {
    window_hints(c->fp64 ? 4 : 3, c->fp64 ? 1 : 3, false);
    // GLFW offers no context without a window, hence a hidden one of 1 x 1; the last argument
    // makes it share the main context's objects.
    w->window = glfwCreateWindow(1, 1, "abyssquester worker", nullptr, c->window);
    return w->window != nullptr;
  }
  if (c->kind == context_surfaceless) {
    eglBindAPI(EGL_OPENGL_API);  // the bound API is the calling thread's own
    w->egl_context = eglCreateContext(c->egl_display, EGL_NO_CONFIG_KHR, c->egl_context,
                                      egl_attributes(c->fp64));
    return w->egl_context != EGL_NO_CONTEXT;
  }
  return false;
}

// The worker thread must have called context_worker_release first: GLFW forbids destroying a
// window whose context is current on another thread.
void context_worker_end(context *c, context_worker *w) {
  if (w->window) glfwDestroyWindow(w->window);
  if (w->egl_context) eglDestroyContext(c->egl_display, w->egl_context);
  *w = context_worker{};
}

bool context_worker_make_current(context *c, context_worker *w) {
  if (w->window) {
    // This call returns no status, so the window path reports true, while the EGL path passes on
    // its result.
    glfwMakeContextCurrent(w->window);
    return true;
  }
  if (w->egl_context)
    return eglMakeCurrent(c->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, w->egl_context);
  return false;
}

// Acts on the calling thread's current context, so it has to run on the worker's own thread and
// needs no worker argument.
void context_worker_release(context *c) {
  if (c->kind == context_window) {
    glfwMakeContextCurrent(nullptr);
  } else if (c->kind == context_surfaceless) {
    eglMakeCurrent(c->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
  }
}

bool context_is_software() {
  const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

bool context_has_extension(const char *name) {
  GLint n = 0;
  // Core profiles list extensions by index instead of in one string, so each is compared whole.
  glGetIntegerv(GL_NUM_EXTENSIONS, &n); D;
  for (GLint k = 0; k < n; ++k) {
    const char *e = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(k))); D;
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

int context_available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The mask is that of the calling thread: restricted to four CPUs, it yields 4. If the call
  // fails, the answer is 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}
