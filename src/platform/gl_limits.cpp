/*
 * Bounds the image and window sizes by what the screen and the OpenGL implementation can show. The
 * screen's size needs only the windowing library and is applied to the window first. The driver's
 * limits need a current context, so they are read later into a record that the final check
 * compares with both sizes.
 */
#include "platform/gl_limits.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "platform/logging.h"

bool gl_limits_screen(int *width, int *height) {
  GLFWmonitor *monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode *mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  // The outputs are written only on success, so a caller's values survive a false return.
  if (!mode || mode->width <= 0 || mode->height <= 0) return false;
  *width = mode->width;
  *height = mode->height;
  return true;
}

bool gl_limits_fit_window(int *win_width, int *win_height, bool geometry_given, int screen_width,
                       int screen_height) {
  if (screen_width <= 0 || screen_height <= 0) return true;
  if (*win_width <= screen_width && *win_height <= screen_height) return true;
  if (geometry_given) {
    log_message(LOG_FATAL, "--geometry: window %dx%d is larger than the screen %dx%d\n",
                *win_width, *win_height, screen_width, screen_height);
    return false;
  }
  // The window only shows the image, which keeps its own size.
  long long w = *win_width, h = *win_height;
  // Cross-multiplying compares the two shapes without rounding, in long long because the products
  // can pass 32 bits. For 4000x1000 on a 1920x1080 screen, 4320000 >= 1920000, so the width binds
  // and the window becomes 1920x480. A very thin window can divide down to 0, hence the floor of 1
  // below.
  if (w * screen_height >= h * screen_width) {
    h = h * screen_width / w;
    w = screen_width;
  } else {
    w = w * screen_height / h;
    h = screen_height;
  }
  *win_width = w < 1 ? 1 : int(w);
  *win_height = h < 1 ? 1 : int(h);
  log_message(LOG_INFO, "window shrunk to %dx%d to fit the screen\n", *win_width, *win_height);
  return true;
}

void gl_limits_query(gl_limits *l) {
  GLint t = 0, v[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &t);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, v);
  l->max_texture_size = t;
  l->max_viewport[0] = v[0];
  l->max_viewport[1] = v[1];
}

bool gl_limits_check(const gl_limits *l, int width, int height, int win_width, int win_height) {
  // The image must fit both a texture and a viewport, so the smaller limit counts on each axis.
  int side = l->max_texture_size;
  if (side > l->max_viewport[0]) side = l->max_viewport[0];
  int tall = l->max_texture_size;
  if (tall > l->max_viewport[1]) tall = l->max_viewport[1];
  bool ok = true;
  if (width > side || height > tall) {
    log_message(LOG_FATAL, "--size %dx%d is beyond this OpenGL's limit of %dx%d\n", width, height,
                side, tall);
    log_message(LOG_NOTICE, "use --tile for larger images\n");
    ok = false;
  }
  if (win_width > l->max_viewport[0] || win_height > l->max_viewport[1]) {
    log_message(LOG_FATAL, "--geometry %dx%d is beyond this OpenGL's limit of %dx%d\n", win_width,
                win_height, l->max_viewport[0], l->max_viewport[1]);
    ok = false;
  }
  return ok;
}
