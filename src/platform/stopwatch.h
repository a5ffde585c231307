#pragma once
// Stopwatches on a monotonic high-resolution counter.

#include <cstdint>

struct stopwatch {
  int64_t start;
  int64_t stop;
  double elapsed;  // seconds accumulated since the last reset
  int64_t ticks;   // counter ticks per second
};

stopwatch *stopwatch_new();
void stopwatch_delete(stopwatch *t);
void stopwatch_start(stopwatch *t);
void stopwatch_stop(stopwatch *t);
void stopwatch_reset(stopwatch *t);
double stopwatch_elapsed(stopwatch *t);
double time_difference(int64_t t1, int64_t t0, int64_t ticks);
