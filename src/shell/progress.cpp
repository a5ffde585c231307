#include "shell/progress.h"

#include <unistd.h>

#include <cmath>

#include "platform/logging.h"
#include "platform/stopwatch.h"

namespace {

// Least time between two redraws: often enough to look alive, rarely enough to cost nothing.
constexpr double redraw_seconds = 0.2;

// The line now on the screen, which a log line must clear first.
progress *on_screen = nullptr;

void clear_on_screen() {
  if (on_screen) progress_clear(on_screen);
}

std::string clock_text(double seconds) {
  long s = long(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

void draw(progress *p) {
  std::string line = progress_line(p->image, p->images, p->pass, p->fraction,
                                   stopwatch_elapsed(p->clock));
  // Blanks over what is left of a longer line before; no terminal controls needed.
  size_t width = line.size();
  if (p->shown > width) line.append(p->shown - width, ' ');
  std::fprintf(p->out, "\r%s", line.c_str());
  std::fflush(p->out);
  p->shown = width;
  on_screen = p;
  log_before_line = clear_on_screen;
  stopwatch_reset(p->last_draw);
}

}  // namespace

std::string progress_line(int image, int images, int pass, double fraction, double elapsed) {
  if (!(fraction >= 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "image %d/%d", image, images);
  if (pass > 1) n += std::snprintf(buf + n, sizeof buf - n, "  pass %d", pass);
  // Rounded down: 100% only once the image is complete.
  n += std::snprintf(buf + n, sizeof buf - n, "  %3d%%  elapsed %s  left ",
                     int(std::floor(fraction * 100)), clock_text(elapsed).c_str());
  // Time left goes by images done. A later perturbation pass redoes only the glitched
  // pixels, and how many such passes follow is not known: the image counts as done
  // for the others, and the time left for the last one is unknown.
  double units = (image - 1) + (pass > 1 ? 1.0 : fraction);
  std::string left = "?";
  bool unknown = pass > 1 && image >= images;
  double seconds = units > 0 && elapsed > 0 && !unknown ? elapsed * (images - units) / units : -1;
  if (seconds >= 0 && seconds < 1e7) left = clock_text(seconds);
  return std::string(buf, n) + left;
}

void progress_begin(progress *p, FILE *stream, int images) {
  p->out = stream && isatty(fileno(stream)) ? stream : nullptr;
  p->images = images;
  p->image = 0;
  p->pass = 1;
  p->fraction = 0;
  p->shown = 0;
  p->clock = stopwatch_new();
  p->last_draw = stopwatch_new();
  stopwatch_start(p->clock);
  stopwatch_start(p->last_draw);
}

void progress_end(progress *p) {
  progress_clear(p);
  stopwatch_delete(p->clock);
  stopwatch_delete(p->last_draw);
  p->clock = p->last_draw = nullptr;
}

void progress_image(progress *p) {
  p->image += 1;
  p->pass = 1;
  p->fraction = 0;
  if (p->out) draw(p);
}

void progress_update(progress *p, double fraction, int pass) {
  if (!p->out) return;
  // Estimates may dip when a slice's check finds it busier than the last; the line does not.
  if (pass != p->pass) {
    p->pass = pass;
    p->fraction = 0;
  }
  bool completes = fraction >= 1 && p->fraction < 1;
  if (fraction > p->fraction) p->fraction = fraction;
  if (completes || p->shown == 0 || stopwatch_elapsed(p->last_draw) >= redraw_seconds) draw(p);
}

void progress_clear(progress *p) {
  if (p->out && p->shown > 0) {
    std::fprintf(p->out, "\r%*s\r", int(p->shown), "");
    std::fflush(p->out);
  }
  p->shown = 0;
  if (on_screen == p) {
    on_screen = nullptr;
    log_before_line = nullptr;
  }
}
