#pragma once
// Between render steps: pump window events, apply the user's changes, and decide
// whether the render goes on, refreshes the window, times out or is abandoned.

struct GLFWwindow;
struct stopwatch;
struct render_options;
struct filename;
struct record;

enum poll_result {
  poll_continue = 0,
  poll_display = 1,
  poll_abort = 2,
  poll_timeout = 3,
};

struct poll {
  double timeout;          // seconds; +inf when none
  double ui_poll_timeout;  // least time between two event pumps
  double display_timeout;  // longest time between two refreshes
  stopwatch *last_timeout;
  stopwatch *last_ui_poll;
  stopwatch *last_display;
  GLFWwindow *window;  // borrowed
  bool interactive;
  struct render_options *render_options;  // borrowed
  bool save_screenshot;
  int screenshot_count;
  struct filename *filename;  // borrowed
  struct record *record;      // borrowed
  // Called after every render step, when set (the batch modes' progress line).
  void (*step)(void *data);
  void *step_data;
};

struct poll *poll_new(GLFWwindow *window, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record);
void poll_delete(struct poll *poll);
void poll_set_timeout(struct poll *poll, double timeout);
poll_result poll_ui(struct poll *poll, bool should_wait);
void poll_swap_buffers(struct poll *poll);
