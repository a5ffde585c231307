#pragma once
// Deciding when further cycles over a slice would change too little.

struct completion {
  bool almost;           // the last check found the slice quiet
  bool done;             // the slice is finished
  int iterations;        // cycles counted since the start
  int iteration_target;  // cycle count of the next check: 1, 2, 4, 8, ...
  int unescaped;         // live points after the last cycle
  int escaped;           // points escaped since the start
  int escaped_recently;  // points escaped since the last check
};

void completion_start(completion *c, int unescaped);
// Like completion_start, but the check schedule goes on from where it was.
void completion_reset(completion *c, int unescaped);
// True when a check was made, or when nothing is left to iterate.
bool completion_update(completion *c, int unescaped, int escaped, int iterations,
                       double sharpness);
bool completion_done(const completion *c);
// A check that ended the slice is taken back by the caller: the slice stays open, quiet
// still, and the next check may end it.
void completion_hold(completion *c);
// How far the slice is, from 0 to 1, by the estimator's own reckoning.
double completion_progress(const completion *c);
