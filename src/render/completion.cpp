#include "render/completion.h"

#include "platform/logging.h"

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

void completion_hold(completion *c) {
  c->done = false;
  c->almost = true;
}

double completion_progress(const completion *c) {
  if (c->done) return 1.0;
  double total = double(c->escaped) + double(c->unescaped);
  if (total <= 0) return 0.0;
  // Escaped points are final. The live ones are as far as the check schedule is towards
  // the check that could end the slice: the next one after a quiet check, else the one
  // after it (two quiet checks in a row end a slice).
  double settled = c->escaped / total;
  double end = c->almost ? c->iteration_target : 2.0 * c->iteration_target;
  double schedule = end > 0 ? c->iterations / end : 0.0;
  if (schedule > 1) schedule = 1;
  return settled + (1 - settled) * schedule;
}
