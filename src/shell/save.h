#pragma once
// What the shell saves: rendered images, read back from the render engine, with the
// metadata they carry (the view, the method, the options, the zoom and tiling steps and
// the image's statistics).

#include "render/render.h"

struct record;
struct tiling;
struct zoom;

// Caller frees the result with free(). `tiling`, `zoom` and `stats` may be null (without
// statistics the "stats.*" entries are left out); `pass` is the render's pass index + 1
// for perturbation, 0 otherwise, -1 for screenshots.
char *collect_metadata_to_string(const char *prefix, const render_options *render_options,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass,
                                 const render_stats *stats);

// Saves the render's colour image (`width` x `height`) as `name` with the `comment` lines;
// false, and a failure counted in the recorder, when it was not saved (a null name or
// comment, as their makers give when out of memory, counts so too).
bool save_image(struct record *rec, render *state, const char *name, int width, int height,
                const char *comment);
