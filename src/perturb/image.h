#pragma once
// Reading the ida texture back (end-of-render statistics, the glitch image) and
// labelling the glitched pixels of a glitch image into blobs. A glitch image is
// width x height floats, row-major, row 0 at the top; a pixel is glitched when its value
// is not 0 (NaN counts as glitched).

#include <memory>
#include <vector>

#include "perturb/blob_set.h"
#include "platform/method.h"

// Level 0 of the ida texture (unit 1) as four floats a texel, bottom row first; empty
// when memory runs out.
std::vector<float> image_read_ida(int width, int height);
// The glitch values of the image into `glitched` (width * height floats), row 0 at the
// top; false when memory runs out.
bool image_read_glitched(float *glitched, int width, int height);
// The same in a new array that the caller frees with delete[]; none when memory runs out.
float *image_get_glitched(int width, int height);
// Largest |i|, and the exterior, interior and glitched shares in percent of the image.
// `unread` (may be null) is set when the image could not be read back: the figures are
// then no measure of it.
result_t image_result(int width, int height, double *iterations, double *exterior,
                      double *interior, double *glitch, bool *unread = nullptr);
// The sum of the escaped pixels' iteration counts, for throughput figures.
double image_escaped_iterations(int width, int height);

// --- blob labelling on a glitch image held in processor memory ---

// Connected sets of glitched pixels in the region i0 <= x < i1, j0 <= y < j1 (4-neighbours
// only), sorted largest count first (blob_boolean) or highest glitch value first, NaN last
// (blob_positive); ties keep the order of the blobs' first pixels in raster order.
// Returns none with *blob_count = 0 when the region holds no glitched pixel, and none with
// *blob_count = -1 when memory ran out. The region must lie inside the image.
std::unique_ptr<blob[]> find_blobs0(int *blob_count, int width, int height,
                                    const float *glitched, blob_strategy strategy, int i0,
                                    int i1, int j0, int j1);

// Boolean blobs of the whole image.
std::unique_ptr<blob[]> find_blobs1(int *blob_count, int width, int height,
                                    const float *glitched);

// Positive blobs inside b's bounding box (glitched pixels of other blobs in the box count).
std::unique_ptr<blob[]> find_blobs2(int *blob_count, int width, int height,
                                    const float *glitched, const blob *b);
