#pragma once
// View from the corners= value of a Fractint-style parameter file.

#include <mpfr.h>

bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
