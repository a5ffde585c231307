#pragma once
// View from the "r=", "i=" and "s=" lines of a key-value text.

#include <mpfr.h>

bool parse_sft(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
