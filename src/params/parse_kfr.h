#pragma once
// View from the "Re: ", "Im: " and "Zoom: " lines of a key-value text.

#include <mpfr.h>

bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
