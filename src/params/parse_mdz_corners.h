#pragma once
// View from the "xmin ", "xmax ", "ymax ", "aspect " and "precision " lines.

#include <mpfr.h>

bool parse_mdz_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
