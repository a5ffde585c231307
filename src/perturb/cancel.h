#pragma once
// Long work on the processor (the period and nucleus search, the reference orbit, the
// table) asks a cancel record now and then whether to give up, so that a time limit or
// the user is answered within a fraction of a second whatever phase a render is in.
// The work that gave up leaves what it has done consistent and says so; the step that
// ran it is run again, or the render ends, as the poll loop decides.

#include <cstdint>

struct cancel {
  // Asked at most every cancel_interval seconds, on the thread that asks the record;
  // true: give up. None: only `raised` counts.
  bool (*check)(void *data);
  void *data;
  bool raised;  // set by check's answer, or (cancel_raise) from another thread
  int64_t next;              // steady clock nanoseconds of the next check
};

// Seconds between two calls of the check: a small share of the time within which the
// user and a time limit are to be answered.
constexpr double cancel_interval = 0.02;

void cancel_begin(cancel *c, bool (*check)(void *data), void *data);
// Clears `raised` for the next piece of work.
void cancel_reset(cancel *c);
// Raises the record from any thread.
void cancel_raise(cancel *c);
// Whether the record was raised, without asking the check.
bool cancel_is_raised(cancel *c);
// Cheap enough to call every few iterations; a null record never cancels.
bool cancel_raised(cancel *c);
