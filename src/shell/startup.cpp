#include "shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params/parse.h"

const char *abyssquester_version = ABYSSQUESTER_VERSION;

void options_defaults(options *o) {
  // The view numbers stay uninitialised until --view; view_supplied says so.
  o->size = false;
  o->width = 1280;
  o->height = 720;
  o->geometry = false;
  o->win_width = 1280;
  o->win_height = 720;
  o->slice = 0;
  o->weight = 0.0;
  o->max_glitch = 0.02;
  o->max_blob = 1;
  o->sharpness = 0.01;
  o->timeout = 0.0;
  o->render_de = true;
  o->series_approx = true;
  o->bla = true;
  o->show_glitches = false;
  o->log_level = LOG_NOTICE;
  o->version = false;
  o->help = false;
  o->interactive = false;
  o->oneshot = false;
  o->tile = false;
  o->tile_width = 0;
  o->tile_height = 0;
  o->zoom = false;
  o->zoom_frames = 0;
  o->overhead = false;
  o->png = false;
  o->frame_first = o->frame_last = -1;
  o->tile_first = o->tile_last = -1;
  o->threads = 0;
  o->file_to_load = nullptr;
  o->view_supplied = false;
}

namespace {

bool view_numbers_made = false;

void make_view_numbers(options *o) {
  if (view_numbers_made) return;
  mpfr_init2(o->centerx, 53);
  mpfr_init2(o->centery, 53);
  mpfr_init2(o->radius, 53);
  view_numbers_made = true;
}

double clampd(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

bool is(const char *arg, const char *form) { return std::strcmp(arg, form) == 0; }

void deprecated(const char *old_form, const char *new_form) {
  log_message(LOG_WARN, "deprecated: %s  use %s instead\n", old_form, new_form);
}

// The leading decimal integer of the text, 0 when there is none, trailing characters
// ignored; false when it does not fit an int. `end`, when given, receives where it stopped.
bool read_int(const char *text, int *out, const char **end = nullptr) {
  char *stop = nullptr;
  errno = 0;
  long v = std::strtol(text, &stop, 10);
  if (end) *end = stop;
  if (stop == text) {
    *out = 0;
    return true;
  }
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = int(v);
  return true;
}

// An integer option's value; a value beyond an int is refused rather than wrapped.
bool option_int(const char *option, const char *value, int *out) {
  if (read_int(value, out)) return true;
  log_message(LOG_FATAL, "%s: number out of range: %s\n", option, value);
  return false;
}

// A floating option's value (its leading number, 0 when there is none); infinities and
// NaN are refused, since every use of these values needs a finite one.
bool option_double(const char *option, const char *value, double *out) {
  double v = std::strtod(value, nullptr);
  if (!std::isfinite(v)) {
    log_message(LOG_FATAL, "%s: not a finite number: %s\n", option, value);
    return false;
  }
  *out = v;
  return true;
}

// "NxM": two decimal integers around a lower-case x, trailing characters ignored.
bool read_pair(const char *value, int *w, int *h) {
  const char *end = nullptr;
  if (!read_int(value, w, &end) || end == value || *end != 'x') return false;
  const char *second = end + 1;
  return read_int(second, h, &end) && end != second;
}

// Reads "WxH" for --size and --geometry.
bool parse_dimensions(const char *option, const char *value, int *w, int *h) {
  if (!read_pair(value, w, h)) {
    log_message(LOG_FATAL, "%s: invalid dimensions: %s\n", option, value);
    return false;
  }
  if (*w < 1 || *h < 1) {
    log_message(LOG_FATAL, "%s: dimensions must be positive: %s\n", option, value);
    return false;
  }
  return true;
}

// Reads "A:B", "A:", ":B" or "A" (both ends inclusive, not negative, A <= B).
bool parse_range(const char *option, const char *value, int *first, int *last) {
  const char *colon = std::strchr(value, ':');
  auto read = [](const char *s, const char *end, int *out) {
    if (s == end) {
      *out = -1;
      return true;
    }
    char *stop = nullptr;
    long v = std::strtol(s, &stop, 10);
    if (stop != end || v < 0 || v > 1000000000) return false;
    *out = int(v);
    return true;
  };
  const char *end = value + std::strlen(value);
  bool ok = colon ? read(value, colon, first) && read(colon + 1, end, last)
                  : (read(value, end, first) && *first >= 0 && (*last = *first, true));
  if (ok && *first >= 0 && *last >= 0 && *first > *last) ok = false;
  if (!ok) log_message(LOG_FATAL, "%s: invalid range: %s\n", option, value);
  return ok;
}

}  // namespace

void options_end(options *o) {
  if (!view_numbers_made) return;
  mpfr_clear(o->centerx);
  mpfr_clear(o->centery);
  mpfr_clear(o->radius);
  view_numbers_made = false;
}

void startup_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool options_check_job(const options *o) {
  if (o->tile && ((long long)o->tile_width * o->width > INT_MAX ||
                  (long long)o->tile_height * o->height > INT_MAX)) {
    log_message(LOG_FATAL, "--tile: the tiled image is too large: %lldx%lld\n",
                (long long)o->tile_width * o->width, (long long)o->tile_height * o->height);
    return false;
  }
  int frames = o->zoom ? o->zoom_frames : 1;
  if (o->frame_first >= frames) {
    log_message(LOG_FATAL, "--frames: range selects no image (frames are 0 to %d)\n", frames - 1);
    return false;
  }
  long long tiles = o->tile ? (long long)o->tile_width * o->tile_height : 1;
  if (o->tile_first >= tiles) {
    log_message(LOG_FATAL, "--tiles: range selects no image (tiles are 0 to %lld)\n", tiles - 1);
    return false;
  }
  return true;
}

bool parse_command_line(options *o, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    // Values an option takes must be present; typed forms are named as given.
    auto need = [&](int n) {
      if (i + n < argc) return true;
      log_message(LOG_FATAL, "%s: argument expected\n", a);
      return false;
    };
    if (is(a, "-h") || is(a, "-?") || is(a, "-help") || is(a, "--help")) {
      o->help = true;
      return true;
    } else if (is(a, "-v") || is(a, "-V") || is(a, "-version") || is(a, "--version")) {
      o->version = true;
      return true;
    } else if (is(a, "--view")) {
      if (!need(3)) return false;
      make_view_numbers(o);
      const char *x = argv[++i], *y = argv[++i], *r = argv[++i];
      mpfr_set_prec(o->radius, 53);
      if (!parse_number(o->radius, r) || !radius_is_valid(o->radius)) {
        log_message(LOG_FATAL, "--view: invalid radius: %s\n", r);
        return false;
      }
      if (mpfr_cmp_d(o->radius, view_bound) > 0) {
        log_message(LOG_FATAL, "--view: radius out of range (at most %g): %s\n", view_bound, r);
        return false;
      }
      mpfr_prec_t p = precision_for_radius(o->radius);
      mpfr_set_prec(o->centerx, p);
      mpfr_set_prec(o->centery, p);
      // Not a number or infinite: no view to render.
      if (!parse_number(o->centerx, x) || !parse_number(o->centery, y) ||
          !mpfr_number_p(o->centerx) || !mpfr_number_p(o->centery)) {
        log_message(LOG_FATAL, "--view: invalid center: %s %s\n", x, y);
        return false;
      }
      if (!view_in_range(o->centerx, o->centery, o->radius)) {
        log_message(LOG_FATAL, "--view: center out of range (at most %g): %s %s\n", view_bound, x,
                    y);
        return false;
      }
      o->view_supplied = true;
    } else if (is(a, "--verbose")) {
      if (!need(1)) return false;
      const char *l = argv[++i];
      static const char *const names[] = {"fatal", "error", "warn", "notice", "info", "debug"};
      bool found = false;
      for (int k = 0; k < 6; ++k)
        if (is(l, names[k])) {
          o->log_level = log_level_t(LOG_FATAL + k);
          found = true;
        }
      if (!found) {
        log_message(LOG_FATAL, "--verbose: invalid level: %s\n", l);
        log_message(LOG_NOTICE, "--verbose: valid levels: fatal error warn notice info debug\n");
        return false;
      }
    } else if (is(a, "--de")) {
      o->render_de = true;
    } else if (is(a, "--no-de") || is(a, "-no-de")) {
      if (a[1] != '-') deprecated(a, "--no-de");
      o->render_de = false;
    } else if (is(a, "--no-approx")) {
      o->series_approx = false;
    } else if (is(a, "--no-bla")) {
      o->bla = false;
    } else if (is(a, "--glitch") || is(a, "-glitch")) {
      if (a[1] != '-') deprecated(a, "--glitch");
      o->show_glitches = true;
    } else if (is(a, "--no-glitch")) {
      o->show_glitches = false;
    } else if (is(a, "--interactive")) {
      o->interactive = true;
    } else if (is(a, "--one-shot") || is(a, "-bench")) {
      if (a[1] != '-') deprecated(a, "--one-shot");
      o->oneshot = true;
    } else if (is(a, "--tile") || is(a, "-tile")) {
      if (a[1] != '-') deprecated(a, "--tile");
      o->tile = true;
      if (!need(1)) return false;
      const char *v = argv[++i];
      if (!std::strchr(v, 'x')) {
        int n = 0;
        if (!option_int("--tile", v, &n)) return false;
        if (n < 1) {
          log_message(LOG_FATAL, "--tile: dimension must be positive: %s\n", v);
          return false;
        }
        o->tile_width = o->tile_height = n;
      } else {
        int n = 0, m = 0;
        if (!read_pair(v, &n, &m)) {
          log_message(LOG_FATAL, "--tile: invalid dimensions: %s\n", v);
          return false;
        }
        if (n < 1 || m < 1) {
          log_message(LOG_FATAL, "--tile: dimensions must be positive: %s\n", v);
          return false;
        }
        o->tile_width = n;
        o->tile_height = m;
      }
      // Tiles are counted in an int.
      if ((long long)o->tile_width * o->tile_height > INT_MAX) {
        log_message(LOG_FATAL, "--tile: too many tiles: %s\n", v);
        return false;
      }
    } else if (is(a, "--zoom") || is(a, "-zoom")) {
      if (a[1] != '-') deprecated(a, "--zoom");
      o->zoom = true;
      if (!need(1)) return false;
      const char *v = argv[++i];
      int f = 0;
      if (!option_int("--zoom", v, &f)) return false;
      if (f < 1) {
        log_message(LOG_FATAL, "--zoom: frame count must be positive: %s\n", v);
        return false;
      }
      o->zoom_frames = f;
    } else if (is(a, "--frames")) {
      if (!need(1)) return false;
      if (!parse_range(a, argv[++i], &o->frame_first, &o->frame_last)) return false;
    } else if (is(a, "--tiles")) {
      if (!need(1)) return false;
      if (!parse_range(a, argv[++i], &o->tile_first, &o->tile_last)) return false;
    } else if (is(a, "--threads")) {
      if (!need(1)) return false;
      const char *v = argv[++i];
      // Strict: a worker count read from "4x" or "-1" would be a silent guess.
      char *end = nullptr;
      long n = std::isdigit((unsigned char)v[0]) ? std::strtol(v, &end, 10) : 0;
      if (!end || *end || n < 1 || n > threads_max) {
        log_message(LOG_FATAL, "--threads: worker count must be a whole number from 1 to %d: %s\n",
                    threads_max, v);
        return false;
      }
      o->threads = int(n);
    } else if (is(a, "--overhead")) {
      o->overhead = true;
    } else if (is(a, "--png")) {
      o->png = true;
    } else if (is(a, "--geometry")) {
      if (!need(1)) return false;
      int w = 0, h = 0;
      if (!parse_dimensions("--geometry", argv[++i], &w, &h)) return false;
      o->geometry = true;
      o->win_width = w;
      o->win_height = h;
    } else if (is(a, "--size") || is(a, "-size")) {
      if (a[1] != '-') deprecated(a, "--size");
      if (!need(1)) return false;
      int w = 0, h = 0;
      if (!parse_dimensions("--size", argv[++i], &w, &h)) return false;
      o->size = true;
      o->width = w;
      o->height = h;
    } else if (is(a, "--weight") || is(a, "-weight")) {
      if (a[1] != '-') deprecated(a, "--weight");
      if (!need(1)) return false;
      if (!option_double("--weight", argv[++i], &o->weight)) return false;
    } else if (is(a, "--max-glitch")) {
      if (!need(1)) return false;
      if (!option_double(a, argv[++i], &o->max_glitch)) return false;
      o->max_glitch = clampd(o->max_glitch, 0, 100);
    } else if (is(a, "--max-blob")) {
      if (!need(1)) return false;
      int b = 0;
      if (!option_int(a, argv[++i], &b)) return false;
      o->max_blob = b < 0 ? 0 : b;
    } else if (is(a, "--sharpness")) {
      if (!need(1)) return false;
      if (!option_double(a, argv[++i], &o->sharpness)) return false;
      o->sharpness = clampd(o->sharpness, 0, 1);
    } else if (is(a, "--timeout")) {
      if (!need(1)) return false;
      if (!option_double(a, argv[++i], &o->timeout)) return false;
    } else if (is(a, "--slice")) {
      if (!need(1)) return false;
      int s = 0;
      if (!option_int(a, argv[++i], &s)) return false;
      o->slice = s < 0 ? 0 : s > SLICE_MAX ? SLICE_MAX : s;
    } else if (!o->file_to_load) {
      o->file_to_load = a;
    } else {
      log_message(LOG_FATAL, "unexpected argument: %s\n", a);
      return false;
    }
  }
  return true;
}

namespace {

// Options added after the usage text above was fixed, one line each, printed after it;
// a new option adds its row here.
const struct {
  const char *form;
  const char *text;
} further_options[] = {
    {"--frames A:B", "render only zoom frames A to B (from 0; A: or :B)"},
    {"--no-bla", "perturbation without the bilinear table and rebasing"},
    {"--tiles A:B", "render only tiles A to B (row * columns + column)"},
    {"--threads N", "N render workers (default: one per core in software GL)"},
    {"--png", "save PNG images (the view in text chunks), not PPM"},
};

}  // namespace

void print_usage(const char *progname) {
  std::printf("%s [argument]* [filename]\n", progname);
  std::printf(
      "Arguments:\n"
      "\n"
      "    --help              show this usage message and exit\n"
      "    --version           show the version string and exit\n"
      "\n"
      "    --view X Y R        set view coordinates to X + i Y @ R\n"
      "\n"
      "    --verbose level     set the log message verbosity\n"
      "                        valid levels (from quiet to noisy) are:\n"
      "                        fatal error warn notice info debug\n"
      "    --geometry WxH      set window size (default --size)\n"
      "    --size WxH          set image size (default --geometry)\n"
      "    --de                compute distance estimates (default)\n"
      "    --no-de             don't compute distance estimates\n"
      "    --no-approx         don't compute series approximation\n"
      "                        sometimes that optimisation breaks glitch fixing\n"
      "\n"
      "    --weight W          how dark to make the boundary (default 0.0)\n"
      "    --glitch            highlight glitches in ugly colours\n"
      "    --no-glitch         try to mask glitches (default)\n"
      "    --max-glitch G      percentage of glitches allowed (default 0.02)\n"
      "                        lower value gives better image at higher cost\n"
      "    --max-blob B        maximum pixels in glitched blob allowed (default 1)\n"
      "                        lower value gives better image at higher cost\n"
      "    --sharpness S       how sharp to make visible interior (default 0.01)\n"
      "                        lower value gives better image at higher cost\n"
      "    --timeout T         timeout after T seconds (default infinity)\n"
      "    --slice S           split calculations into 4^S blocks\n");
  std::printf("                        valid range from 0 (default) to %d\n", SLICE_MAX);
  std::printf(
      "\n"
      "    --interactive       start in interactive mode (default)\n"
      "    --one-shot          render one image and exit\n"
      "    --tile N[xM]        render a large image as NxM tiles\n"
      "                        M defaults to N if it isn't specified\n"
      "                        final image size is (W*N)x(H*M)\n"
      "    --zoom F            render a zoom-in sequence of F frames\n"
      "                        can be combined with --tile\n"
      "    --overhead          quit after startup without rendering anything\n"
      "                        might be useful for benchmarking\n"
      "\n"
      "Only use at most one of: --interactive --one-shot (--tile --zoom)\n"
      "\n"
      "If a filename argument is given, it will be loaded to set the\n"
      "viewing parameters.\n");
  std::printf("\nMore arguments:\n");
  for (const auto &o : further_options) std::printf("    %-19s %s\n", o.form, o.text);
}

void print_banner() {
  log_message(LOG_INFO, "abyssquester -- GPU-based Mandelbrot Set explorer\n");
  log_message(LOG_INFO, "Copyright (C) 2026 the abyssquester authors\n");
  log_message(LOG_INFO, "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>\n");
  log_message(LOG_INFO, "Version %s\n", abyssquester_version);
}

void print_version() { std::printf("%s\n", abyssquester_version); }
