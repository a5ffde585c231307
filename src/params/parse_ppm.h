#pragma once
// View from the comment header of a PPM image written by this program.

#include <mpfr.h>

bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
