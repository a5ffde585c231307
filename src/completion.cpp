/*
 * Decides when an iterated image is finished, from the counts of points escaped and still live.
 * Updates add up until the iterations reach a target, which then doubles; two quiet windows in a
 * row, or no live points left, set done. Start or reset must come before the first update.
 */
#include "completion.h"

#include "logging.h"

void completion_start(completion *c, int unescaped) {
  c->almost = false;
  c->done = false;
  c->iterations = 0;
  c->iteration_target = 1;
  c->unescaped = unescaped;
  c->escaped = 0;
  c->escaped_recently = 0;
  debug_message("completion_start(): %d %d %d %d %s\n", c->unescaped, c->escaped,
                c->escaped_recently, c->iterations, c->done ? "DONE" : "");
}

void completion_reset(completion *c, int unescaped) {
  int target = c->iteration_target;
  c->almost = false;
  c->done = false;
  c->iterations = 0;
  // Keeping the target makes the first window after a reset as long as the one reached before it.
  c->iteration_target = target;
  c->unescaped = unescaped;
  c->escaped = 0;
  c->escaped_recently = 0;
  debug_message("completion_reset(): %d %d %d %d %s\n", c->unescaped, c->escaped,
                c->escaped_recently, c->iterations, c->done ? "DONE" : "");
}

bool completion_update(completion *c, int unescaped, int escaped, int iterations,
                       double sharpness) {
  c->iterations += iterations;
  c->escaped += escaped;
  c->escaped_recently += escaped;
  c->unescaped = unescaped;
  debug_message("completion_update(): %d %d %d %d << %d %d %d\n", c->unescaped, c->escaped,
                c->escaped_recently, c->iterations, unescaped, escaped, iterations);
  if (unescaped == 0) {
    c->done = true;
    return true;
  }
  if (c->iterations < c->iteration_target) return false;
  // Quiet: something escaped at all, and the last window let escape at most a
  // sharpness share of the live points.
  bool quiet = c->escaped > 0 && double(c->unescaped) * sharpness >= double(c->escaped_recently);
  // With 1000 live points and a sharpness of 0.01, up to 10 recent escapes count as quiet; a
  // busier window clears almost, so the two quiet ones must be adjacent.
  if (!quiet) {
    c->almost = false;
  } else if (c->almost) {
    debug_message("done\n");
    c->done = true;
  } else {
    debug_message("almost\n");
    c->almost = true;
  }
  c->iteration_target <<= 1;
  c->escaped_recently = 0;
  return true;
}

bool completion_done(const completion *c) { return c->done; }
