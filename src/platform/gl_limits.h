#pragma once
// The sizes this machine can draw: the screen bounds the window before it is made, the
// OpenGL implementation's limits bound the image and the window before anything renders.
// Beyond them the driver renders black (and calls it done) or the display connection
// aborts, so they are refused up front with a message instead.

struct gl_limits {
  int max_texture_size;  // GL_MAX_TEXTURE_SIZE: the image's textures
  int max_viewport[2];   // GL_MAX_VIEWPORT_DIMS: the image's and the window's viewports
};

// The primary screen's size, when the windowing library (already initialised) knows it.
bool gl_limits_screen(int *width, int *height);

// Fits the window to the screen: a size given with --geometry that does not fit is
// refused (false, logged); a window that only took the image's size shrinks to fit the
// screen, keeping its shape. A screen of 0 x 0 (unknown) bounds nothing.
bool gl_limits_fit_window(int *win_width, int *win_height, bool geometry_given, int screen_width,
                       int screen_height);

// Reads the limits from the current context.
void gl_limits_query(gl_limits *l);

// True when an image of width x height and a window of win_width x win_height fit the
// limits; otherwise logs what does not fit, at fatal level.
bool gl_limits_check(const gl_limits *l, int width, int height, int win_width, int win_height);
