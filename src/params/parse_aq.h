#pragma once
// View from this program's own three-line text: "re +", "im i", "radius @".

#include <mpfr.h>

bool parse_aq(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
