#pragma once
// The one updating status line of a batch job on a terminal: which image, how far the
// engine is with it, time spent and time left. Off the terminal it draws nothing.

#include <cstdio>
#include <string>

struct stopwatch;

struct progress {
  FILE *out;          // the terminal; null when the stream is not one
  int images;         // images this run renders
  int image;          // the current one, from 1; 0 before the first
  int pass;           // the current image's pass, from 1
  double fraction;    // the current pass's completion as last drawn, from 0 to 1
  size_t shown;       // characters of the line on the screen now; 0 when none
  stopwatch *clock;   // since progress_begin
  stopwatch *last_draw;
};

// `stream` is where the line goes when it is a terminal.
void progress_begin(progress *p, FILE *stream, int images);
// Clears the line.
void progress_end(progress *p);
// The next image starts.
void progress_image(progress *p);
// The engine's estimate for the current image's pass (1, 2, ... for perturbation passes);
// redraws now and then, and when the pass completes.
void progress_update(progress *p, double fraction, int pass);
// Removes the line from the screen, so that a log line starts on a clean row.
void progress_clear(progress *p);

// The line's text, with `elapsed` seconds since the start of the job.
std::string progress_line(int image, int images, int pass, double fraction, double elapsed);
