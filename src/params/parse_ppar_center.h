#pragma once
// View from the center-mag= value of a Fractint-style parameter file.

#include <mpfr.h>

bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
