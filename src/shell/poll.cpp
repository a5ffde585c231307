/*
 * Connects a running render to the clock and the window through the callbacks that poll_hooks
 * hands out. Between steps poll_ui checks the time limit, pumps window events at a limited rate,
 * carries the user's changes from the shared interact record into the render options, and answers
 * with continue, display, abort or timeout. For a display, poll_swap_buffers adds the title and
 * overlay, swaps the buffers and saves a requested screenshot. The poll struct holds what these
 * calls share: three stopwatches, the pending screenshot and the last render's report.
 */
#include "shell/poll.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GLFW/glfw3.h>

#include "output/filename.h"
#include "shell/interact.h"
#include "platform/logging.h"
#include "shell/overlay.h"
#include "shell/save.h"
#include "output/record.h"
#include "render/render_options.h"
#include "platform/stopwatch.h"

// The empty parentheses value-initialise the struct; fields not assigned below, such as pumped,
// title_on and have_last, rely on that to start out false.
struct poll *poll_new(GLFWwindow *window, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record) {
  struct poll *poll = new (struct poll)();
  // No elapsed time exceeds infinity, so there is no time limit until poll_set_timeout sets one.
  poll->timeout = INFINITY;
  poll->ui_poll_timeout = ui_poll_timeout;
  poll->display_timeout = display_timeout;
  poll->last_timeout = stopwatch_new();
  poll->last_ui_poll = stopwatch_new();
  poll->last_display = stopwatch_new();
  stopwatch_start(poll->last_timeout);
  stopwatch_start(poll->last_ui_poll);
  stopwatch_start(poll->last_display);
  poll->window = window;
  poll->interactive = interactive;
  poll->render_options = render_options;
  poll->save_screenshot = false;
  poll->screenshot_count = 0;
  poll->filename = filename;
  poll->record = record;
  poll->state = nullptr;
  poll->step = nullptr;
  poll->step_data = nullptr;
  return poll;
}

// Null is accepted. Only the stopwatches go with the struct; the window, options, filename and
// record it points to are left alone.
void poll_delete(struct poll *poll) {
  if (!poll) return;
  stopwatch_delete(poll->last_timeout);
  stopwatch_delete(poll->last_ui_poll);
  stopwatch_delete(poll->last_display);
  delete poll;
}

// The limit counts from this call, not from poll_new.
void poll_set_timeout(struct poll *poll, double timeout) {
  poll->timeout = timeout;
  stopwatch_reset(poll->last_timeout);
}

namespace {

// Steps of a held zoom: as often as a render can usefully start, no more.
constexpr double hold_interval = 1.0 / 30;

// What the user asked of the window itself, apart from the view and the colouring: a
// copy of the location, a held zoom's next step, a new window size.
void poll_interactive_requests(struct poll *poll) {
  render_options *o = poll->render_options;
  if (interact.copy) {
    char *text = interact_location_text();
    if (text) {
      std::fputs(text, stdout);
      // Flushed now, so that a program reading the output gets the location while this one runs
      // on.
      std::fflush(stdout);
      if (poll->window) glfwSetClipboardString(poll->window, text);
      mpfr_free_str(text);
    }
    log_message(LOG_NOTICE, "location copied\n");
  }
  // interact_hold puts hold_last ahead by its delay, so the difference starts negative: with a
  // delay of 0.5 s the first step comes about 0.53 s after the press. Each step zooms by the time
  // really passed, so late polls do not slow the zoom.
  if (interact.holding && poll->window && glfwGetTime() - interact.hold_last >= hold_interval)
    interact_hold_step(mouse_x, mouse_y, glfwGetTime());
  if (interact.resized) {
    // Cleared here because interact_reset leaves this flag alone.
    interact.resized = false;
    int w = interact.resized_width, h = interact.resized_height;
    // An image that follows the window follows it to its new size, in whole slices.
    const bool follows = o->width == o->win_width && o->height == o->win_height;
    // Image sides are rounded down to a multiple of this: with slice 2 it is 4, and a window 1023
    // wide gives an image 1020 wide.
    const int step = 1 << o->slice;
    if (w > 0 && h > 0 && (w != o->win_width || h != o->win_height)) {
      // The interact record needs the new size as well, since it turns pointer pixels into
      // coordinates with it.
      o->win_width = interact.width = w;
      o->win_height = interact.height = h;
      int iw = w / step * step, ih = h / step * step;
      if (follows && iw > 0 && ih > 0 && render_size_fits(iw, ih, o->slice, o->calculate_de, nullptr)) {
        o->width = iw;
        o->height = ih;
      }
      log_message(LOG_NOTICE, "window: %dx%d, image: %dx%d\n", w, h, o->width, o->height);
      // Makes poll_ui abort the render in this same round, as a changed view does.
      interact.updated = true;
    }
  }
}

}  // namespace

// The checks run in order of weight: time limit, then user requests, then whether a display is
// due. With should_wait the call may block for window events, but only once ui_poll_timeout has
// passed since the last pump.
poll_result poll_ui(struct poll *poll, bool should_wait) {
  debug_message("poll_ui(%p)\n", (void *)poll);
  // Runs on every call, including one that goes on to report a timeout.
  if (poll->step) poll->step(poll->step_data);
  if (stopwatch_elapsed(poll->last_timeout) > poll->timeout) {
    debug_message("poll_ui(%p) timeout\n", (void *)poll);
    return poll_timeout;
  }
  bool refresh = false;
  if (stopwatch_elapsed(poll->last_ui_poll) > poll->ui_poll_timeout) {
    debug_message("poll_ui(%p) polling UI\n", (void *)poll);
    stopwatch_reset(poll->last_ui_poll);
    // The last round's one-shot requests must be cleared before the pump, because the callbacks it
    // runs set new ones.
    if (poll->interactive && !poll->pumped) interact_reset();
    poll->pumped = false;
    // Without a window (a surfaceless batch run) there are no events to pump.
    // A button held down zooms on with no events to wake the wait.
    if (poll->window && should_wait && poll->interactive && interact.holding)
      glfwWaitEventsTimeout(hold_interval);
    else if (poll->window && should_wait)
      glfwWaitEvents();
    else if (poll->window)
      glfwPollEvents();
    if (poll->interactive) {
      render_options *o = poll->render_options;
      // Comes before the test of interact.updated, which a held zoom or a resize sets here.
      poll_interactive_requests(poll);
      // The old values are kept to tell below whether the colouring changed.
      double weight = o->weight;
      bool show_glitches = o->show_glitches;
      o->weight = interact.weight;
      o->show_glitches = interact.show_glitches;
      if (interact.quit) glfwSetWindowShouldClose(poll->window, GLFW_TRUE);
      // The title is left as it was until the user first changes the view or toggles an overlay.
      if (interact.updated || interact.redraw) poll->title_on = true;
      // A new view makes the current render useless, so this returns before the palette is looked
      // at. A palette step stays pending for a later poll, as interact_reset does not clear it.
      if (interact.updated) {
        interact.updated = false;
        render_options_set_location(o, interact.centerx, interact.centery, interact.radius);
        debug_message("poll_ui(%p) abort (updated)\n", (void *)poll);
        return poll_abort;
      }
      // Key presses between two polls add up: three times P and once Shift+P step on by 2, and one
      // of each cancels out.
      bool recoloured = interact.palette_step != 0;
      if (recoloured) {
        o->colours.gradient =
            palette_builtin(palette_builtin_next(o->colours.gradient, interact.palette_step));
        interact.palette_step = 0;
        log_message(LOG_NOTICE, "palette: %s\n", o->colours.gradient->name.c_str());
      }
      if (interact.save_screenshot) {
        // Moved into the poll struct, since the next interact_reset clears the request;
        // poll_swap_buffers saves the image once it is shown.
        poll->save_screenshot = true;
        refresh = true;
      } else if (interact.redraw) {
        refresh = true;
      } else {
        // A NaN weight compares unequal to itself and so always counts as changed.
        refresh = o->show_glitches != show_glitches || !(o->weight == weight) || recoloured;
      }
    }
    // Closing the window stops a run that is not interactive too.
    if (poll->window && glfwWindowShouldClose(poll->window)) {
      debug_message("poll_ui(%p) abort (quit)\n", (void *)poll);
      return poll_abort;
    }
  }
  // A refresh is shown at once; otherwise a display waits until display_timeout has passed since
  // the last one, whichever way that came about.
  if (!refresh && !(stopwatch_elapsed(poll->last_display) > poll->display_timeout)) {
    debug_message("poll_ui(%p) continue\n", (void *)poll);
    return poll_continue;
  }
  stopwatch_reset(poll->last_display);
  debug_message("poll_ui(%p) display\n", (void *)poll);
  return poll_display;
}

// Long work inside a step ends as promptly as the steps between two polls do: when the
// time is up, or in the window when the user changed the view or is closing it. The
// requests that pump brings wait for the poll loop, which then does not clear them.
static bool poll_interrupted(void *data) {
  struct poll *poll = static_cast<struct poll *>(data);
  if (stopwatch_elapsed(poll->last_timeout) > poll->timeout) return true;
  if (!poll->interactive || !poll->window) return false;
  glfwPollEvents();
  poll->pumped = true;
  if (interact.quit) glfwSetWindowShouldClose(poll->window, GLFW_TRUE);
  // interact.updated is only read here and stays set, so that poll_ui can take over the new view
  // and abort. A held zoom and a resize wait for poll_ui, as poll_interactive_requests turns them
  // into an update.
  return interact.updated || glfwWindowShouldClose(poll->window);
}

// Keeps a copy of the report, so the overlay can show the finished render's figures while the next
// one runs.
void poll_render_ended(struct poll *poll, const render_report *report, double seconds) {
  poll->have_last = true;
  poll->last = *report;
  poll->last_seconds = seconds;
}

namespace {

// The step counts mirror step_factor in interact.cpp, where Shift gives 5, Control 10 and both 50;
// an arrow key pans 10 pixels a step. Text and bindings have to be changed together.
const char *const keys_help =
    "left click, wheel up     zoom in about the pointer\n"
    "right click, wheel down  zoom out about the pointer\n"
    "hold a button            zoom on about the pointer\n"
    "middle click             centre on the pointer\n"
    "Page Up / Page Down      zoom in / out\n"
    "arrow keys               pan\n"
    "  Shift: 5 steps, Control: 10, both: 50\n"
    "Backspace, Ctrl+Z        back to the view before\n"
    "Shift+Backspace, Ctrl+Y  forward again\n"
    "C                        copy the location (standard output, clipboard)\n"
    "drop a file              load its view\n"
    "1 ... 9, 0               colouring weight\n"
    "P / Shift+P              next / previous gradient\n"
    "E                        show / mask glitches\n"
    "S                        save a screenshot\n"
    "I                        this information on / off\n"
    "H, F1                    these keys on / off\n"
    "Q, Escape                quit";

// A number of many digits as its first `digits` and how many there are.
void describe_number(char *out, size_t size, const char *label, mpfr_srcptr x) {
  // Bits times log10(2), rounded up: 53 bits make 16 digits, printed in full, while 200 bits make
  // 61, cut to 18 decimals with the count after them.
  const int all = int(std::ceil(double(mpfr_get_prec(x)) * 0.30103));
  if (all <= 20)
    mpfr_snprintf(out, size, "%s %.*Re\n", label, all, x);
  else
    mpfr_snprintf(out, size, "%s %.18Re... (%d digits)\n", label, x, all);
}

// The title: radius, method and how far the render is.
void poll_title(struct poll *poll) {
  if (!poll->title_on) return;
  const render_options *o = poll->render_options;
  char title[sizeof poll->title];
  // No render state counts as finished. The percentage is truncated, so 0.999 still reads 99%, and
  // the pass is named only from the second on.
  const double progress = poll->state ? render_progress(poll->state) : 1.0;
  const int pass = poll->state ? render_pass(poll->state) + 1 : 1;
  if (progress < 1.0 && pass > 1)
    mpfr_snprintf(title, sizeof title, "abyssquester - %.3Re - %s - pass %d, %d%%", o->radius,
                  render_method_name[o->method], pass, int(progress * 100));
  else if (progress < 1.0)
    mpfr_snprintf(title, sizeof title, "abyssquester - %.3Re - %s - %d%%", o->radius,
                  render_method_name[o->method], int(progress * 100));
  else
    mpfr_snprintf(title, sizeof title, "abyssquester - %.3Re - %s - done", o->radius,
                  render_method_name[o->method]);
  // Called at every swap, so the window system is only bothered when the text differs.
  if (std::strcmp(title, poll->title) == 0) return;
  std::memcpy(poll->title, title, sizeof title);
  glfwSetWindowTitle(poll->window, title);
}

void poll_overlay(struct poll *poll) {
  if (!(interact.show_overlay || interact.show_help)) return;
  // Made when first asked for: a run that never shows it does not wait for it.
  if (!poll->overlay_tried) poll->overlay = overlay_begin(poll->window);
  // Set after a failure too, so that a failed start is not tried again at every display.
  poll->overlay_tried = true;
  if (!poll->overlay) return;
  const render_options *o = poll->render_options;
  char info[1024], line[256];
  info[0] = 0;
  if (interact.show_overlay) {
    describe_number(line, sizeof line, "real", o->centerx);
    std::strcat(info, line);
    describe_number(line, sizeof line, "imag", o->centery);
    std::strcat(info, line);
    mpfr_snprintf(line, sizeof line, "radius %.6Re\nmethod %s\n", o->radius,
                  render_method_name[o->method]);
    std::strcat(info, line);
    const double progress = poll->state ? render_progress(poll->state) : 1.0;
    std::snprintf(line, sizeof line, "progress %.0f%%, pass %d\n", progress * 100,
                  poll->state ? render_pass(poll->state) + 1 : 1);
    std::strcat(info, line);
    // There are no figures to show until poll_render_ended has been called once.
    if (poll->have_last) {
      const render_stats &st = poll->last.stats;
      std::snprintf(line, sizeof line,
                    "last render: %s, %.2f s\niterations %.0f\ninterior %.1f%%, glitches %.1f%%",
                    result_name[st.result], poll->last_seconds, st.iterations, st.interior,
                    st.glitch);
      std::strcat(info, line);
    }
  }
  // A null text leaves out its box.
  overlay_draw(interact.show_overlay ? info : nullptr, interact.show_help ? keys_help : nullptr);
}

}  // namespace

// The overlay has to be drawn before the swap to appear with this picture. Without a window the
// swap is skipped, and a pending screenshot is still handled.
void poll_swap_buffers(struct poll *poll) {
  if (poll->window && poll->interactive) {
    poll_title(poll);
    poll_overlay(poll);
    // For timing what the window shows (bench/interactive.sh).
    log_message(LOG_DEBUG, "shown: %.3f\n", poll->state ? render_progress(poll->state) : 1.0);
  }
  if (poll->window) glfwSwapBuffers(poll->window);
  // Without a render state the request stays pending for a later display that has one.
  if (!poll->save_screenshot || !poll->state) return;
  poll->save_screenshot = false;
  const render_options *o = poll->render_options;
  // Measured now, so the statistics describe the picture being saved, even if its render is
  // unfinished.
  render_stats stats = render_measure(poll->state);
  char *comment = collect_metadata_to_string("# ", o, nullptr, nullptr, -1, &stats);
  filename_claim(poll->filename);
  char *name = filename_name(poll->filename, record_extension(poll->record), poll->screenshot_count, -1, -1);
  // Numbers the screenshots of a run from 0, giving each its own name.
  poll->screenshot_count++;
  save_image(poll->record, poll->state, name, o->width, o->height, comment);
  free(name);
  free(comment);
}

namespace {

// Passes false so that a render with work left does not block waiting for events.
render_poll_t poll_between_steps(void *data) {
  return poll_ui(static_cast<struct poll *>(data), false);
}

void poll_shown(void *data) { poll_swap_buffers(static_cast<struct poll *>(data)); }

}  // namespace

// The hooks carry the poll pointer as the data of their callbacks, so the poll must outlive a
// render that uses them.
render_hooks poll_hooks(struct poll *poll) {
  return render_hooks{poll_between_steps, poll_shown, poll, poll_interrupted};
}
