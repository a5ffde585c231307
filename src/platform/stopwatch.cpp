/*
 * Accumulates seconds from a monotonic nanosecond clock. Reading or resetting a stopwatch stops
 * and restarts it, so it runs on afterwards.
 */
#include "platform/stopwatch.h"

#include <ctime>

namespace {
// CLOCK_MONOTONIC in nanoseconds: steady and well below a microsecond of resolution.
int64_t counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

stopwatch *stopwatch_new() {
  stopwatch *t = new stopwatch{};
  t->ticks = 1000000000;
  return t;
}

void stopwatch_delete(stopwatch *t) { delete t; }

void stopwatch_start(stopwatch *t) { t->start = counter(); }

void stopwatch_stop(stopwatch *t) {
  t->stop = counter();
  t->elapsed += time_difference(t->stop, t->start, t->ticks);
}

void stopwatch_reset(stopwatch *t) {
  // The stop adds the old interval to elapsed, so the zeroing has to come last.
  stopwatch_stop(t);
  stopwatch_start(t);
  t->elapsed = 0;
}

double stopwatch_elapsed(stopwatch *t) {
  stopwatch_stop(t);
  stopwatch_start(t);
  return t->elapsed;
}

// Subtracting as integers first keeps digits that large counts would lose as doubles.
double time_difference(int64_t t1, int64_t t0, int64_t ticks) { return double(t1 - t0) / double(ticks); }
