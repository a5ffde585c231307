#pragma once
// Between render steps: pump window events, apply the user's changes, and decide
// whether the render goes on, refreshes the window, times out or is abandoned.

#include "render/render.h"

struct GLFWwindow;
struct stopwatch;
struct filename;
struct record;

// The poll loop's answers are the ones the render engine asks for between its steps.
using poll_result = render_poll_t;
constexpr poll_result poll_continue = render_poll_continue;
constexpr poll_result poll_display = render_poll_display;
constexpr poll_result poll_abort = render_poll_abort;
constexpr poll_result poll_timeout = render_poll_timeout;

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
  render *state;              // borrowed: the render whose image a screenshot saves
  // Called after every render step, when set (the batch modes' progress line).
  void (*step)(void *data);
  void *step_data;
  // Interactive: the overlay (when the build has one) and the title tell where the view
  // is, how its render goes and how the last one ended.
  bool overlay, overlay_tried;
  bool have_last;
  render_report last;   // of the render last ended
  double last_seconds;  // the time it took
  // The window keeps the plain program name until the user first steers, so that it is
  // found by that name as it starts.
  bool title_on;
  bool pumped;  // events were pumped inside a step; their requests are not yet taken
  char title[160];  // the window title as last set
};

struct poll *poll_new(GLFWwindow *window, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record);
void poll_delete(struct poll *poll);
void poll_set_timeout(struct poll *poll, double timeout);
poll_result poll_ui(struct poll *poll, bool should_wait);
// After each display of the colour image: shows it in the window, and saves a screenshot
// when one was asked for.
void poll_swap_buffers(struct poll *poll);
// Interactive: the render just ended, for the overlay.
void poll_render_ended(struct poll *poll, const render_report *report, double seconds);
// The poll loop as the render engine's hooks: poll_ui without waiting between steps,
// poll_swap_buffers after each display, and inside long steps the time limit alone
// (pumping no events).
render_hooks poll_hooks(struct poll *poll);
