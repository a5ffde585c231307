/*
 * Turns the command line into an options struct, driven by one table whose rows give each option's
 * forms, default, limits, target field, render setting and metadata key. Defaults are laid down
 * first, then arguments are parsed from left to right, then the job is checked as a whole, and the
 * result is copied to the render options; the same rows later supply metadata entries and part of
 * the usage text. An option with rules of its own has a reader function named in its row. The
 * view's MPFR numbers are made on the first --view and released by options_end, with one file-wide
 * flag tracking them.
 */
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

#include "output/metadata.h"
#include "params/parse.h"
#include "platform/config.h"
#include "render/palette.h"

// The same macro goes into the metadata of saved images, so both report one version.
const char *abyssquester_version = ABYSSQUESTER_VERSION;

// Must run before parsing. Run after a --view, it would overwrite the live MPFR numbers while
// view_numbers_made still claims they exist.
void options_defaults(options *o) {
  // The view numbers stay uninitialised until --view; view_supplied says so.
  *o = options{};
  o->log_level = LOG_NOTICE;
  // Two rows may share a field, as --de and --no-de do, and the later row's default wins; such
  // rows must therefore carry the same init. A row that leaves init out sets its field to 0.
  for (int k = 0; k < option_count; ++k) {
    const option_row &row = option_table[k];
    if (row.flag) o->*row.flag = row.init != 0;
    if (row.integer) o->*row.integer = int(row.init);
    if (row.integer2) o->*row.integer2 = int(row.init2);
    if (row.real) o->*row.real = row.init;
  }
}

namespace {

// One flag for the whole process, not one per struct, so only one options object at a time can
// hold view numbers.
bool view_numbers_made = false;

// Does nothing on a repeated --view. The 53 bits are a starting precision; read_view sets the real
// one, which MPFR allows only on initialised numbers.
void make_view_numbers(options *o) {
  if (view_numbers_made) return;
  mpfr_init2(o->centerx, 53);
  mpfr_init2(o->centery, 53);
  mpfr_init2(o->radius, 53);
  view_numbers_made = true;
}

// A NaN would pass both comparisons and come out unchanged, so option_double has to refuse it
// first.
double clampd(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// Exact match, case included.
bool is(const char *arg, const char *form) { return std::strcmp(arg, form) == 0; }

void deprecated(const char *old_form, const char *new_form) {
  log_message(LOG_WARN, "deprecated: %s  use %s instead\n", old_form, new_form);
}

// The leading decimal integer of the text, 0 when there is none, trailing characters
// ignored; false when it does not fit an int. `end`, when given, receives where it stopped.
bool read_int(const char *text, int *out, const char **end = nullptr) {
  char *stop = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  long v = std::strtol(text, &stop, 10);
  if (end) *end = stop;
  // No digits at all counts as success with 0, so a caller that needs a number must compare `end`
  // with the start of the text.
  if (stop == text) {
    *out = 0;
    return true;
  }
  // Both tests are needed: where long has 64 bits, 3000000000 raises no ERANGE yet does not fit an
  // int. On this path the output is left as it was.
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
  // Text such as "1e999" overflows to infinity and is refused along with "inf" and "nan", while
  // "abc" reads as 0 and "2.5s" as 2.5.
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
  // For "640x480" the first read stops at the x. "x480" is caught by end == value, because
  // read_int reports a missing number as a successful 0.
  if (!read_int(value, w, &end) || end == value || *end != 'x') return false;
  const char *second = end + 1;
  // The same test on the second half refuses "640x". The first number has been stored by then, so
  // on failure the outputs may be half changed.
  return read_int(second, h, &end) && end != second;
}

// Reads "WxH" for --size and --geometry.
bool parse_dimensions(const char *option, const char *value, int *w, int *h) {
  if (!read_pair(value, w, h)) {
    log_message(LOG_FATAL, "%s: invalid dimensions: %s\n", option, value);
    return false;
  }
  // Zero and negative sizes parse well as integers, so they are turned away here, with a message
  // of their own.
  if (*w < 1 || *h < 1) {
    log_message(LOG_FATAL, "%s: dimensions must be positive: %s\n", option, value);
    return false;
  }
  return true;
}

// Reads "A:B", "A:", ":B" or "A" (both ends inclusive, not negative, A <= B).
bool parse_range(const char *option, const char *value, int *first, int *last) {
  // An open end is stored as -1: "3:" gives 3 and -1, ":5" gives -1 and 5, and ":" leaves both
  // open, which selects everything.
  const char *colon = std::strchr(value, ':');
  auto read = [](const char *s, const char *end, int *out) {
    if (s == end) {
      *out = -1;
      return true;
    }
    char *stop = nullptr;
    long v = std::strtol(s, &stop, 10);
    // The number must fill its whole part, so "1:2:3" fails when the second part stops at its
    // colon. The upper limit fits an int, and also catches overflow, where strtol returns the
    // largest long.
    if (stop != end || v < 0 || v > 1000000000) return false;
    *out = int(v);
    return true;
  };
  const char *end = value + std::strlen(value);
  // A lone "7" sets both ends to 7; the comma expression does the copy and yields true. An empty
  // value reads as -1 and is refused by the test on first.
  bool ok = colon ? read(value, colon, first) && read(colon + 1, end, last)
                  : (read(value, end, first) && *first >= 0 && (*last = *first, true));
  // The order can be compared only when both ends are given; -1 is not a frame or tile number.
  if (ok && *first >= 0 && *last >= 0 && *first > *last) ok = false;
  if (!ok) log_message(LOG_FATAL, "%s: invalid range: %s\n", option, value);
  return ok;
}

// --view X Y R: the radius first, since the centre's precision follows from it.
bool read_view(const option_row *row, options *o, char *const *values) {
  make_view_numbers(o);
  const char *x = values[0], *y = values[1], *r = values[2];
  // Setting the precision also discards the old value, so nothing of an earlier --view remains in
  // the radius.
  mpfr_set_prec(o->radius, 53);
  if (!parse_number(o->radius, r) || !radius_is_valid(o->radius)) {
    log_message(LOG_FATAL, "%s: invalid radius: %s\n", row->name, r);
    return false;
  }
  if (mpfr_cmp_d(o->radius, view_bound) > 0) {
    log_message(LOG_FATAL, "%s: radius out of range (at most %g): %s\n", row->name, view_bound, r);
    return false;
  }
  // Precision has to be settled before the centre is parsed: mpfr_set_prec wipes the value, and
  // digits rounded away at 53 bits could not be brought back for a deep view.
  mpfr_prec_t p = precision_for_radius(o->radius);
  mpfr_set_prec(o->centerx, p);
  mpfr_set_prec(o->centery, p);
  // Not a number or infinite: no view to render.
  if (!parse_number(o->centerx, x) || !parse_number(o->centery, y) ||
      !mpfr_number_p(o->centerx) || !mpfr_number_p(o->centery)) {
    log_message(LOG_FATAL, "%s: invalid center: %s %s\n", row->name, x, y);
    return false;
  }
  // Checked last, as it takes all three numbers.
  if (!view_in_range(o->centerx, o->centery, o->radius)) {
    log_message(LOG_FATAL, "%s: center out of range (at most %g): %s %s\n", row->name,
                view_bound, x, y);
    return false;
  }
  // Set only once all three numbers have passed. The texts are kept as pointers to the arguments,
  // not copies, so the argument strings must outlive the options.
  o->view_supplied = true;
  o->center_text[0] = x;
  o->center_text[1] = y;
  return true;
}

bool read_verbose(const option_row *row, options *o, char *const *values) {
  static const char *const names[] = {"fatal", "error", "warn", "notice", "info", "debug"};
  for (int k = 0; k < 6; ++k)
    if (is(values[0], names[k])) {
      // The names stand in the order of the log levels, which must be consecutive from LOG_FATAL:
      // "warn" is index 2, so the level is LOG_FATAL + 2.
      o->log_level = log_level_t(LOG_FATAL + k);
      return true;
    }
  log_message(LOG_FATAL, "%s: invalid level: %s\n", row->name, values[0]);
  log_message(LOG_NOTICE, "%s: valid levels: fatal error warn notice info debug\n", row->name);
  return false;
}

// --tile N or NxM.
bool read_tile(const option_row *row, options *o, char *const *values) {
  const char *v = values[0];
  // The x alone decides the form: "4" means 4x4 and "4x2" is a pair, while "4x" takes the pair
  // path and is refused for want of a second number.
  if (!std::strchr(v, 'x')) {
    int n = 0;
    if (!option_int(row->name, v, &n)) return false;
    if (n < 1) {
      log_message(LOG_FATAL, "%s: dimension must be positive: %s\n", row->name, v);
      return false;
    }
    o->tile_width = o->tile_height = n;
  } else {
    int n = 0, m = 0;
    if (!read_pair(v, &n, &m)) {
      log_message(LOG_FATAL, "%s: invalid dimensions: %s\n", row->name, v);
      return false;
    }
    if (n < 1 || m < 1) {
      log_message(LOG_FATAL, "%s: dimensions must be positive: %s\n", row->name, v);
      return false;
    }
    o->tile_width = n;
    o->tile_height = m;
  }
  // Tiles are counted in an int.
  if ((long long)o->tile_width * o->tile_height > INT_MAX) {
    // --tile 50000 reaches this: 50000 x 50000 is 2,500,000,000. The product is formed in long
    // long, so the test itself does not overflow.
    log_message(LOG_FATAL, "%s: too many tiles: %s\n", row->name, v);
    return false;
  }
  return true;
}

bool read_zoom(const option_row *row, options *o, char *const *values) {
  int f = 0;
  if (!option_int(row->name, values[0], &f)) return false;
  // Text without a number reads as 0 and so ends here too.
  if (f < 1) {
    log_message(LOG_FATAL, "%s: frame count must be positive: %s\n", row->name, values[0]);
    return false;
  }
  o->zoom_frames = f;
  return true;
}

// Strict: a worker count read from "4x" or "-1" would be a silent guess.
bool read_threads(const option_row *row, options *o, char *const *values) {
  const char *v = values[0];
  char *end = nullptr;
  // strtol would accept leading blanks and a sign, so the first character must be a digit. If it
  // is not, `end` stays null and the next test refuses the value; for "4x" it points at the x.
  long n = std::isdigit((unsigned char)v[0]) ? std::strtol(v, &end, 10) : 0;
  if (!end || *end || n < 1 || n > threads_max) {
    log_message(LOG_FATAL, "%s: worker count must be a whole number from 1 to %d: %s\n",
                row->name, threads_max, v);
    return false;
  }
  o->threads = int(n);
  return true;
}

bool read_palette(const option_row *, options *o, char *const *values) {
  // Keeps only the pointer; whether the name or file can be used as a gradient is not checked at
  // this stage.
  o->palette = values[0];
  return true;
}

bool read_palette_scale(const option_row *row, options *o, char *const *values) {
  if (!option_double(row->name, values[0], &o->palette_scale)) return false;
  // Text without a number was read as 0, so this refuses it as well. The field already holds the
  // bad value, but a false return ends the parsing.
  if (!(o->palette_scale > 0)) {
    log_message(LOG_FATAL, "%s: must be positive: %s\n", row->name, values[0]);
    return false;
  }
  return true;
}

bool read_interior(const option_row *row, options *o, char *const *values) {
  if (palette_read_colour(values[0], o->interior)) return true;
  log_message(LOG_FATAL, "%s: not a colour (R,G,B from 0 to 1, or #rrggbb): %s\n", row->name,
              values[0]);
  return false;
}

// Strict, as for --threads: the samples multiply the image's memory.
bool read_supersample(const option_row *row, options *o, char *const *values) {
  const char *v = values[0];
  char *end = nullptr;
  // Counts samples along one side of a pixel, so 4 means 16 samples for each pixel. The parsing
  // needs a leading digit and nothing after the number, and an overflow lands above the maximum.
  long n = std::isdigit((unsigned char)v[0]) ? std::strtol(v, &end, 10) : 0;
  if (!end || *end || n < 1 || n > supersample_max) {
    log_message(LOG_FATAL, "%s: samples must be a whole number from 1 to %d: %s\n", row->name,
                supersample_max, v);
    return false;
  }
  o->supersample = int(n);
  return true;
}

bool read_zoom_factor(const option_row *row, options *o, char *const *values) {
  if (!option_double(row->name, values[0], &o->zoom_factor)) return false;
  // A ratio of 1 would leave the radius unchanged from frame to frame. The field's default, 0,
  // cannot be entered, so it keeps meaning that no factor was given.
  if (!(o->zoom_factor > 1)) {
    log_message(LOG_FATAL, "%s: must be greater than 1: %s\n", row->name, values[0]);
    return false;
  }
  return true;
}

}  // namespace

// The usage text above the added block is fixed; rows without `help` are described
// there, and the added block lists the others in this order. A row with a metadata key
// comes after the row whose key it follows.
const option_row option_table[] = {
    {.name = "--help", .aliases = "-h -? -help", .kind = option_kind_flag, .value = 1,
     .flag = &options::help, .stop = true},
    {.name = "--version", .aliases = "-v -V -version", .kind = option_kind_flag, .value = 1,
     .flag = &options::version, .stop = true},
    {.name = "--view", .kind = option_kind_custom, .argument = "X Y R", .values = 3,
     .read = read_view},
    {.name = "--verbose", .kind = option_kind_custom, .argument = "level", .values = 1,
     .read = read_verbose},
    {.name = "--geometry", .kind = option_kind_size, .argument = "WxH", .init = 1280, .init2 = 720,
     .integer = &options::win_width, .integer2 = &options::win_height,
     .given = &options::geometry, .render_integer = &render_options::win_width,
     .render_integer2 = &render_options::win_height},
    {.name = "--size", .deprecated = "-size", .kind = option_kind_size, .argument = "WxH",
     .init = 1280, .init2 = 720, .integer = &options::width, .integer2 = &options::height,
     .given = &options::size, .render_integer = &render_options::width,
     .render_integer2 = &render_options::height},
    {.name = "--no-approx", .kind = option_kind_flag, .init = 1, .value = 0,
     .flag = &options::series_approx, .render_flag = &render_options::series_approx,
     .key = "calc.perturb.approx", .key_after = "calc.perturb"},
    {.name = "--weight", .deprecated = "-weight", .kind = option_kind_double, .argument = "W",
     .real = &options::weight, .render_real = &render_options::weight, .key = "colour.weight",
     .key_after = "colour.distanceestimate"},
    {.name = "--glitch", .deprecated = "-glitch", .kind = option_kind_flag, .value = 1,
     .flag = &options::show_glitches, .render_flag = &render_options::show_glitches,
     .key = "colour.showglitches", .key_after = "colour.weight"},
    {.name = "--no-glitch", .kind = option_kind_flag, .value = 0, .flag = &options::show_glitches},
    {.name = "--max-glitch", .kind = option_kind_double, .argument = "G", .init = 0.02, .lo = 0,
     .hi = 100, .real = &options::max_glitch, .render_real = &render_options::max_glitch,
     .key = "calc.perturb.maxglitch", .key_after = "calc.perturb.refcount"},
    {.name = "--max-blob", .kind = option_kind_int, .argument = "B", .init = 1, .lo = 0,
     .hi = INT_MAX, .integer = &options::max_blob, .render_integer = &render_options::max_blob,
     .key = "calc.perturb.maxblob", .key_after = "calc.perturb.maxglitch"},
    {.name = "--sharpness", .kind = option_kind_double, .argument = "S", .init = 0.01, .lo = 0,
     .hi = 1, .real = &options::sharpness, .render_real = &render_options::sharpness,
     .key = "calc.sharpness", .key_after = "calc.perturb.maxblob"},
    {.name = "--de", .kind = option_kind_flag, .init = 1, .value = 1, .flag = &options::render_de,
     .render_flag = &render_options::calculate_de, .key = "calc.distanceestimate",
     .key_after = "calc.sharpness"},
    {.name = "--no-de", .deprecated = "-no-de", .kind = option_kind_flag, .init = 1, .value = 0,
     .flag = &options::render_de},
    {.name = "--timeout", .kind = option_kind_double, .argument = "T", .real = &options::timeout},
    {.name = "--slice", .kind = option_kind_int, .argument = "S", .lo = 0, .hi = SLICE_MAX,
     .integer = &options::slice, .render_integer = &render_options::slice},
    {.name = "--interactive", .kind = option_kind_flag, .value = 1, .flag = &options::interactive},
    {.name = "--one-shot", .deprecated = "-bench", .kind = option_kind_flag, .value = 1,
     .flag = &options::oneshot},
    {.name = "--tile", .deprecated = "-tile", .kind = option_kind_custom, .argument = "N[xM]",
     .given = &options::tile, .values = 1, .read = read_tile},
    {.name = "--zoom", .deprecated = "-zoom", .kind = option_kind_custom, .argument = "F",
     .given = &options::zoom, .values = 1, .read = read_zoom},
    {.name = "--overhead", .kind = option_kind_flag, .value = 1, .flag = &options::overhead},
    {.name = "--frames", .kind = option_kind_range, .argument = "A:B",
     .help = "render only zoom frames A to B (from 0; A: or :B)", .init = -1, .init2 = -1,
     .integer = &options::frame_first, .integer2 = &options::frame_last},
    {.name = "--no-bla", .kind = option_kind_flag,
     .help = "perturbation without the bilinear table and rebasing", .init = 1, .value = 0,
     .flag = &options::bla, .render_flag = &render_options::bla, .key = "calc.perturb.bla"},
    {.name = "--fp64-longer", .kind = option_kind_flag,
     .help = "stay in double precision while a pixel spans 4 ulps",
     .value = 1, .flag = &options::fp64_longer, .render_flag = &render_options::fp64_longer},
    {.name = "--tiles", .kind = option_kind_range, .argument = "A:B",
     .help = "render only tiles A to B (row * columns + column)", .init = -1, .init2 = -1,
     .integer = &options::tile_first, .integer2 = &options::tile_last},
    {.name = "--threads", .kind = option_kind_custom, .argument = "N",
     .help = "N render workers (default: one per core in software GL)",
     .integer = &options::threads, .values = 1, .read = read_threads},
    {.name = "--png", .kind = option_kind_flag,
     .help = "save PNG images (the view in text chunks), not PPM", .value = 1,
     .flag = &options::png},
    // Colouring, anti-aliasing, raw data and zoom steps; their metadata entries appear
    // only in images that use them (see the image metadata).
    {.name = "--palette", .kind = option_kind_custom, .argument = "NAME|FILE",
     .help = "gradient: grey classic fire ice rainbow, or .ggr file",
     .values = 1, .read = read_palette},
    {.name = "--palette-scale", .kind = option_kind_custom, .argument = "S",
     .help = "iterations per turn of the gradient (default 64)", .init = 64,
     .real = &options::palette_scale, .given = &options::palette_scale_set, .values = 1,
     .read = read_palette_scale},
    {.name = "--palette-offset", .kind = option_kind_double, .argument = "O",
     .help = "shift the gradient by O turns (default 0)", .real = &options::palette_offset,
     .given = &options::palette_offset_set},
    {.name = "--interior", .kind = option_kind_custom, .argument = "R,G,B",
     .help = "interior colour, 0-1 each or #rrggbb (default 1,0.7,0)",
     .given = &options::interior_set, .values = 1, .read = read_interior},
    {.name = "--supersample", .kind = option_kind_custom, .argument = "N",
     .help = "anti-alias with NxN samples a pixel (1 to 8)", .init = 1,
     .integer = &options::supersample, .values = 1, .read = read_supersample,
     .render_integer = &render_options::supersample},
    {.name = "--exr", .kind = option_kind_flag,
     .help = "also save the raw data as OpenEXR (iterations, DE...)", .value = 1,
     .flag = &options::exr},
    {.name = "--zoom-factor", .kind = option_kind_custom, .argument = "F",
     .help = "zoom frames' radius ratio, from the view's radius",
     .real = &options::zoom_factor, .values = 1, .read = read_zoom_factor},
};
// Taken from the table itself, so a new row is counted without further edits.
const int option_count = int(sizeof option_table / sizeof option_table[0]);

// Without a --view there is nothing to clear, and clearing the flag makes a second call harmless;
// a later --view would make the numbers afresh.
void options_end(options *o) {
  if (!view_numbers_made) return;
  mpfr_clear(o->centerx);
  mpfr_clear(o->centery);
  mpfr_clear(o->radius);
  view_numbers_made = false;
}

// Gives closed standard descriptors a place to go. Otherwise the next file opened would receive
// number 0, 1 or 2, and messages meant for the terminal could end up in it. For that reason it
// belongs before any other file is opened.
void startup_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD changes nothing and fails with EBADF just when the descriptor is closed; open ones
    // are skipped.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open returns the lowest free number, which is normally fd itself as the loop climbs from 0,
    // and then it must stay open. Only a different number needs copying over and closing.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// Runs after parsing because these limits combine several options, which may come in any order.
bool options_check_job(const options *o) {
  // Each side of the assembled image must fit an int: 2,000,000 columns of 1280 pixels make
  // 2,560,000,000 and are refused.
  if (o->tile && ((long long)o->tile_width * o->width > INT_MAX ||
                  (long long)o->tile_height * o->height > INT_MAX)) {
    log_message(LOG_FATAL, "--tile: the tiled image is too large: %lldx%lld\n",
                (long long)o->tile_width * o->width, (long long)o->tile_height * o->height);
    return false;
  }
  // Without --zoom there is just frame 0, so --frames 1 selects nothing. An open or absent start
  // is -1 and passes; the last frame is not tested against the count.
  int frames = o->zoom ? o->zoom_frames : 1;
  if (o->frame_first >= frames) {
    log_message(LOG_FATAL, "--frames: range selects no image (frames are 0 to %d)\n", frames - 1);
    return false;
  }
  // Tiles are numbered across the whole grid, so 4x2 has tiles 0 to 7 and a start of 8 is refused.
  long long tiles = o->tile ? (long long)o->tile_width * o->tile_height : 1;
  if (o->tile_first >= tiles) {
    log_message(LOG_FATAL, "--tiles: range selects no image (tiles are 0 to %lld)\n", tiles - 1);
    return false;
  }
  return true;
}

namespace {

// Whether `arg` is one of the row's forms; `old` says it is the deprecated one.
bool option_has_form(const option_row &row, const char *arg, bool *old) {
  *old = row.deprecated && is(arg, row.deprecated);
  // `old` is rewritten on every call, so after a search it describes the row tried last, which is
  // the matching one if there was a match.
  if (*old || is(arg, row.name)) return true;
  size_t n = std::strlen(arg);
  // The aliases are one string parted by blanks. Comparing lengths first keeps a prefix from
  // matching: "-hel" has 4 characters and "-help" 5, so it is not taken for --help.
  for (const char *f = row.aliases; f && *f;) {
    size_t m = std::strcspn(f, " ");
    if (m == n && std::strncmp(f, arg, n) == 0) return true;
    f += m;
    f += std::strspn(f, " ");
  }
  return false;
}

int option_values(const option_row &row) {
  // A size or range such as 640x480 or 2:5 is a single argument; only custom rows state their own
  // count, like the 3 of --view.
  return row.kind == option_kind_flag ? 0 : row.kind == option_kind_custom ? row.values : 1;
}

// Reads the row's value into its fields.
bool option_read(const option_row &row, options *o, char *const *values) {
  // A row that leaves lo and hi out has both at 0, which means no limits and not a range of zero
  // width.
  const bool clamp = row.lo < row.hi;
  switch (row.kind) {
  // Opposite flags write different values to one field, so with --de --no-de the later one wins.
  case option_kind_flag: o->*row.flag = row.value != 0; break;
  case option_kind_int: {
    int v = 0;
    if (!option_int(row.name, values[0], &v)) return false;
    // Values outside the limits are pulled to the nearest one without a message: --max-blob -3 is
    // stored as 0.
    o->*row.integer = clamp && v < row.lo ? int(row.lo) : clamp && v > row.hi ? int(row.hi) : v;
    break;
  }
  case option_kind_double: {
    double v = 0;
    if (!option_double(row.name, values[0], &v)) return false;
    // Likewise --max-glitch 150 becomes 100, whereas a row without limits, such as --timeout,
    // keeps what was read.
    o->*row.real = clamp ? clampd(v, row.lo, row.hi) : v;
    break;
  }
  case option_kind_size:
    if (!parse_dimensions(row.name, values[0], &(o->*row.integer), &(o->*row.integer2)))
      return false;
    break;
  case option_kind_range:
    if (!parse_range(row.name, values[0], &(o->*row.integer), &(o->*row.integer2))) return false;
    break;
  case option_kind_text: o->*row.text = values[0]; break;
  case option_kind_custom:
    // The reader checks and stores the value itself. Any field the row also names, as --threads
    // names one, serves the default and the copying to the render options, and is not written
    // here.
    if (!row.read(&row, o, values)) return false;
    break;
  }
  // Set only after a good read. It tells --size 1280x720 apart from the same size left at its
  // default.
  if (row.given) o->*row.given = true;
  return true;
}

}  // namespace

bool parse_command_line(options *o, int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const option_row *row = nullptr;
    bool old = false;
    // The search stops at the first match, which leaves `old` belonging to the row found.
    for (int k = 0; k < option_count && !row; ++k)
      if (option_has_form(option_table[k], a, &old)) row = &option_table[k];
    if (!row) {
      // An argument that matches no row is taken as the file to load, even one that begins with a
      // dash; there is room for one, and a second ends the parsing.
      if (o->file_to_load) {
        log_message(LOG_FATAL, "unexpected argument: %s\n", a);
        return false;
      }
      o->file_to_load = a;
      continue;
    }
    if (old) deprecated(a, row->name);
    // Values an option takes must be present; the form is named as typed.
    int n = option_values(*row);
    // The last value would be argv[i + n], which must lie below argc. With "--view 1 2" at the
    // end, i = 1, n = 3 and argc = 4, so the missing radius is noticed; flags have n = 0 and pass.
    if (i + n >= argc) {
      log_message(LOG_FATAL, "%s: argument expected\n", a);
      return false;
    }
    if (!option_read(*row, o, argv + i + 1)) return false;
    // Steps over the values, so a coordinate such as -0.75 is not looked up as an option.
    i += n;
    // Later arguments are not even checked, so --help works in front of a faulty rest.
    if (row->stop) return true;
  }
  return true;
}

// Copies just the fields whose rows name a render member; everything else in the render options,
// the view included, is left alone. A row that names a render member must also name the option
// field of the same type, since that is read without a test.
void options_to_render(const options *o, render_options *r) {
  for (int k = 0; k < option_count; ++k) {
    const option_row &row = option_table[k];
    if (row.render_flag) r->*row.render_flag = o->*row.flag;
    if (row.render_integer) r->*row.render_integer = o->*row.integer;
    if (row.render_integer2) r->*row.render_integer2 = o->*row.integer2;
    if (row.render_real) r->*row.render_real = o->*row.real;
    if (row.render_text) r->*row.render_text = o->*row.text;
  }
}

// Values come from the render options and not from the parsed ones, so a setting changed after
// startup is recorded as it was rendered.
void options_metadata_rows(const option_row *rows, int count, const render_options *r,
                           struct metadata *s) {
  for (int k = 0; k < count; ++k) {
    const option_row &row = rows[k];
    if (!row.key) continue;
    char number[512];  // "%.16e" of any double fits
    const char *value = number;
    bool is_default = false;
    if (row.render_flag) {
      value = r->*row.render_flag ? "yes" : "no";
      // The default is the field's init, not the row's value: --no-approx has init 1, so "yes" is
      // the default for its key.
      is_default = r->*row.render_flag == (row.init != 0);
    } else if (row.render_integer) {
      std::snprintf(number, sizeof number, "%d", r->*row.render_integer);
      is_default = r->*row.render_integer == int(row.init);
    } else if (row.render_real) {
      std::snprintf(number, sizeof number, "%.16e", r->*row.render_real);
      is_default = r->*row.render_real == row.init;
    } else if (row.render_text) {
      value = r->*row.render_text;
      is_default = !value;
    } else {
      continue;
    }
    // A default is left out only where the row marks its key as optional, but a null text is left
    // out in any case, having nothing to write.
    if (is_default && (row.key_optional || !value)) continue;
    // Row order matters: calc.perturb.maxblob goes in after calc.perturb.maxglitch, which an
    // earlier row has just inserted.
    metadata_insert_after(s, row.key_after, row.key, value);
  }
}

// Called once the fixed entries are in place, because several rows name one of those as the key to
// follow.
void options_metadata(const render_options *r, struct metadata *s) {
  options_metadata_rows(option_table, option_count, r, s);
}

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
  // Printed apart from the fixed text so that the limit shown is the one the table clamps to.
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
  for (int k = 0; k < option_count; ++k) {
    const option_row &row = option_table[k];
    // Rows without help are already described above, so listing them would show them twice.
    if (!row.help) continue;
    char form[64];
    std::snprintf(form, sizeof form, "%s%s%s", row.name, row.argument ? " " : "",
                  row.argument ? row.argument : "");
    // Four blanks, 19 characters and one more blank put the help at column 24, in line with the
    // fixed text. "--palette NAME|FILE" fills the 19 exactly; a longer form would push its help to
    // the right.
    std::printf("    %-19s %s\n", form, row.help);
  }
}

void print_banner() {
  // Logged at info, one step noisier than the default level of notice.
  log_message(LOG_INFO, "abyssquester -- GPU-based Mandelbrot Set explorer\n");
  log_message(LOG_INFO, "Copyright (C) 2026 the abyssquester authors\n");
  log_message(LOG_INFO, "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>\n");
  log_message(LOG_INFO, "Version %s\n", abyssquester_version);
}

// Goes to standard output and not through the log, so --verbose has no effect on it.
void print_version() { std::printf("%s\n", abyssquester_version); }
