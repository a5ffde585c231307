#pragma once
// The command line: options, usage text, banner and version.

#include <mpfr.h>

#include "render/render_options.h"
#include "platform/logging.h"

struct metadata;

// More render workers than this only add contexts that wait.
constexpr int threads_max = 256;
// Samples a pixel along each side; the render is that many times larger in both.
constexpr int supersample_max = 8;

extern const char *abyssquester_version;

struct options {
  bool size;
  int width;
  int height;
  bool geometry;
  int win_width;
  int win_height;
  int slice;
  double weight;
  double max_glitch;
  int max_blob;
  double sharpness;
  double timeout;
  bool render_de;
  bool series_approx;
  bool bla;
  bool fp64_longer;
  bool show_glitches;
  log_level_t log_level;
  bool version;
  bool help;
  bool interactive;
  bool oneshot;
  bool tile;
  int tile_width;
  int tile_height;
  bool zoom;
  int zoom_frames;
  bool overhead;
  bool png;  // save PNG images instead of PPM
  // Subsets of a batch job, by the numbers the file names carry (inclusive, -1 = open end),
  // so that separate processes can share one zoom or one tiled image.
  int frame_first, frame_last;
  int tile_first, tile_last;  // tile index row * columns + column
  int threads;  // render workers; 0: chosen from the renderer and the cores
  // Colouring beyond the distance-estimate grey; each is set only when given, so that a
  // loaded image's own settings fill the rest.
  const char *palette;  // a built-in's name or a .ggr file; borrowed from argv
  bool palette_scale_set, palette_offset_set, interior_set;
  double palette_scale, palette_offset;
  float interior[3];
  int supersample;     // N x N samples a pixel
  bool exr;            // also save the raw data as OpenEXR
  double zoom_factor;  // radius ratio between frames; 0: not given (halving from 128)
  const char *file_to_load;  // borrowed from argv
  bool view_supplied;
  mpfr_t centerx;  // initialised only by --view
  mpfr_t centery;
  mpfr_t radius;
  // --view's centre as written (borrowed from argv): a zoom goes deeper than the radius
  // given, and each frame reads the centre at the precision of its own radius.
  const char *center_text[2];
};

// One command line option: its forms, its value and its default, its line in the usage
// text, and where the value goes (the options record, the render options, the metadata of
// saved images). The parser, the usage text's added block, the copy into the render
// options and the metadata are all driven by option_table: a new option is one row there
// and its fields.
enum option_kind_t {
  option_kind_flag,    // no value: sets `flag` to `value`
  option_kind_int,     // an int, clamped to [lo, hi]
  option_kind_double,  // a finite number, clamped to [lo, hi]
  option_kind_size,    // "WxH", both positive, into `integer` and `integer2`
  option_kind_range,   // "A:B", "A:", ":B" or "A", into `integer` and `integer2` (-1: open)
  option_kind_text,    // a word, borrowed from argv, into `text`
  option_kind_custom,  // `values` arguments, read by `read`
};

struct option_row {
  const char *name{};        // the form that messages name, "--max-glitch"
  const char *aliases{};     // further forms, space separated, or null
  const char *deprecated{};  // an older form that still works, with a warning, or null
  option_kind_t kind{};
  const char *argument{};    // the value's name in the usage text ("G"), null for none
  // Its line in the usage text's added block; null when the fixed text describes it.
  const char *help{};
  double init{}, init2{};  // the defaults of `flag`, `integer` or `real`, and of `integer2`
  double value{};          // what an option_kind_flag sets
  double lo{}, hi{};       // when lo < hi, the range that values are clamped to
  // The fields of the options record that take the value (rows sharing a field give it
  // the same default); `given` is set whenever the option is.
  bool options::*flag{};
  int options::*integer{};
  int options::*integer2{};
  double options::*real{};
  const char *options::*text{};
  bool options::*given{};
  bool stop{};    // parsing ends here: --help, --version
  int values{};   // option_kind_custom: the arguments it takes
  // option_kind_custom: reads `values` arguments (the row names them in messages).
  bool (*read)(const option_row *row, options *o, char *const *values){};
  // The render options' fields the value is copied into, of the same type (null: none),
  // and the metadata key that shows them in saved images, written after the key
  // `key_after` (null: at the end, after every key there is).
  bool render_options::*render_flag{};
  int render_options::*render_integer{};
  int render_options::*render_integer2{};
  double render_options::*render_real{};
  const char *render_options::*render_text{};
  const char *key{};
  const char *key_after{};
  // The key is left out while the value is the row's default (a text: while none is
  // given), so that runs without a newer option keep the metadata they always had.
  bool key_optional{};
};

extern const option_row option_table[];
extern const int option_count;

// Fills the defaults that the program driver starts from.
void options_defaults(options *o);
// Releases the view numbers when --view initialised them.
void options_end(options *o);

// Opens /dev/null on whichever of standard input, output and error is closed, before
// anything else takes those descriptors (the X connection would, and log lines would then
// go into its protocol stream).
void startup_standard_streams();

bool parse_command_line(options *o, int argc, char **argv);

// Copies the options' values into the render options' fields of their rows.
void options_to_render(const options *o, render_options *r);
// The metadata entries of the options that have keys, from the render options' fields
// (the render may change some of them since the command line: weight, show glitches),
// each placed after the key its row names.
void options_metadata(const render_options *r, struct metadata *s);
// The same for any rows.
void options_metadata_rows(const option_row *rows, int count, const render_options *r,
                           struct metadata *s);

// The checks that involve several options, after the sizes are settled: the tiled image
// must fit its int coordinates, and a --frames or --tiles range must select at least one
// image of the job. Logs why and returns false otherwise.
bool options_check_job(const options *o);
void print_usage(const char *progname);
void print_banner();
void print_version();
