#pragma once
// Reading the ida texture back: end-of-render statistics and the glitch image.

#include "logging.h"

// A new width * height image of glitch values, row 0 at the top; the caller frees it
// with delete[]. None when memory runs out.
float *image_get_glitched(int width, int height);
// Largest |i|, and the exterior, interior and glitched shares in percent of the image.
result_t image_result(int width, int height, double *iterations, double *exterior,
                      double *interior, double *glitch);
