#pragma once
// The command line: options, usage text, banner and version.

#include <mpfr.h>

#include "shell/logging.h"

#define SLICE_MAX 8

// More render workers than this only add contexts that wait.
constexpr int threads_max = 256;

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
  const char *file_to_load;  // borrowed from argv
  bool view_supplied;
  mpfr_t centerx;  // initialised only by --view
  mpfr_t centery;
  mpfr_t radius;
};

// Fills the defaults that the program driver starts from.
void options_defaults(options *o);
// Releases the view numbers when --view initialised them.
void options_end(options *o);

// Opens /dev/null on whichever of standard input, output and error is closed, before
// anything else takes those descriptors (the X connection would, and log lines would then
// go into its protocol stream).
void startup_standard_streams();

bool parse_command_line(options *o, int argc, char **argv);

// The checks that involve several options, after the sizes are settled: the tiled image
// must fit its int coordinates, and a --frames or --tiles range must select at least one
// image of the job. Logs why and returns false otherwise.
bool options_check_job(const options *o);
void print_usage(const char *progname);
void print_banner();
void print_version();
