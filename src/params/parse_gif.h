#pragma once
// View from the fractal-information record of a Fractint GIF image (double precision).

#include <mpfr.h>

bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
