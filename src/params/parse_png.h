#pragma once
// View from the Software and Title text chunks of a PNG image made from our images.

#include <mpfr.h>

bool parse_png(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
