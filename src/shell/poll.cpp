#include "shell/poll.h"

#include <cmath>
#include <cstdlib>

#include <GLFW/glfw3.h>

#include "output/filename.h"
#include "shell/interact.h"
#include "helpers/logging.h"
#include "shell/save.h"
#include "output/record.h"
#include "render/render_options.h"
#include "helpers/stopwatch.h"

struct poll *poll_new(GLFWwindow *window, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record) {
  struct poll *poll = new (struct poll)();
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

void poll_delete(struct poll *poll) {
  if (!poll) return;
  stopwatch_delete(poll->last_timeout);
  stopwatch_delete(poll->last_ui_poll);
  stopwatch_delete(poll->last_display);
  delete poll;
}

void poll_set_timeout(struct poll *poll, double timeout) {
  poll->timeout = timeout;
  stopwatch_reset(poll->last_timeout);
}

poll_result poll_ui(struct poll *poll, bool should_wait) {
  debug_message("poll_ui(%p)\n", (void *)poll);
  if (poll->step) poll->step(poll->step_data);
  if (stopwatch_elapsed(poll->last_timeout) > poll->timeout) {
    debug_message("poll_ui(%p) timeout\n", (void *)poll);
    return poll_timeout;
  }
  bool refresh = false;
  if (stopwatch_elapsed(poll->last_ui_poll) > poll->ui_poll_timeout) {
    debug_message("poll_ui(%p) polling UI\n", (void *)poll);
    stopwatch_reset(poll->last_ui_poll);
    if (poll->interactive) interact_reset();
    // Without a window (a surfaceless batch run) there are no events to pump.
    if (poll->window && should_wait)
      glfwWaitEvents();
    else if (poll->window)
      glfwPollEvents();
    if (poll->interactive) {
      render_options *o = poll->render_options;
      double weight = o->weight;
      bool show_glitches = o->show_glitches;
      o->weight = interact.weight;
      o->show_glitches = interact.show_glitches;
      if (interact.quit) glfwSetWindowShouldClose(poll->window, GLFW_TRUE);
      if (interact.updated) {
        interact.updated = false;
        render_options_set_location(o, interact.centerx, interact.centery, interact.radius);
        debug_message("poll_ui(%p) abort (updated)\n", (void *)poll);
        return poll_abort;
      }
      bool recoloured = interact.palette_step != 0;
      if (recoloured) {
        o->colours.gradient =
            palette_builtin(palette_builtin_next(o->colours.gradient, interact.palette_step));
        interact.palette_step = 0;
        log_message(LOG_NOTICE, "palette: %s\n", o->colours.gradient->name.c_str());
      }
      if (interact.save_screenshot) {
        poll->save_screenshot = true;
        refresh = true;
      } else {
        // A NaN weight compares unequal to itself and so always counts as changed.
        refresh = o->show_glitches != show_glitches || !(o->weight == weight) || recoloured;
      }
    }
    if (poll->window && glfwWindowShouldClose(poll->window)) {
      debug_message("poll_ui(%p) abort (quit)\n", (void *)poll);
      return poll_abort;
    }
  }
  if (!refresh && !(stopwatch_elapsed(poll->last_display) > poll->display_timeout)) {
    debug_message("poll_ui(%p) continue\n", (void *)poll);
    return poll_continue;
  }
  stopwatch_reset(poll->last_display);
  debug_message("poll_ui(%p) display\n", (void *)poll);
  return poll_display;
}

// Long work inside a step ends as promptly as the steps between two polls do.
static bool poll_interrupted(void *data) {
  struct poll *poll = static_cast<struct poll *>(data);
  return stopwatch_elapsed(poll->last_timeout) > poll->timeout;
}

void poll_swap_buffers(struct poll *poll) {
  if (poll->window) glfwSwapBuffers(poll->window);
  if (!poll->save_screenshot || !poll->state) return;
  poll->save_screenshot = false;
  const render_options *o = poll->render_options;
  render_stats stats = render_measure(poll->state);
  char *comment = collect_metadata_to_string("# ", o, nullptr, nullptr, -1, &stats);
  char *name = filename_name(poll->filename, record_extension(poll->record), poll->screenshot_count, -1, -1);
  poll->screenshot_count++;
  save_image(poll->record, poll->state, name, o->width, o->height, comment);
  free(name);
  free(comment);
}

namespace {

render_poll_t poll_between_steps(void *data) {
  return poll_ui(static_cast<struct poll *>(data), false);
}

void poll_shown(void *data) { poll_swap_buffers(static_cast<struct poll *>(data)); }

}  // namespace

render_hooks poll_hooks(struct poll *poll) {
  return render_hooks{poll_between_steps, poll_shown, poll, poll_interrupted};
}
