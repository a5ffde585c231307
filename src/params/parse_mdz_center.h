#pragma once
// View from the "cx ", "cy ", "size " and "aspect " lines.

#include <mpfr.h>

bool parse_mdz_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
