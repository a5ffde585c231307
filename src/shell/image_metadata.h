#pragma once
// The metadata that saved images carry: the view, the method, the options, the zoom and
// tiling steps and the image's statistics.

#include "output/metadata.h"

struct render_options;
struct tiling;
struct zoom;

// Caller frees the result with free(). `tiling`, `zoom` and `stats` may be null (without
// statistics the "stats.*" entries are left out); `pass` is the render's pass index + 1
// for perturbation, 0 otherwise, -1 for screenshots.
char *collect_metadata_to_string(const char *prefix, const render_options *render_options,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass,
                                 const metadata_stats *stats);
