#pragma once
// Loading a view from a parameter file, and the precision rule for view coordinates.

#include <mpfr.h>

// Finite, non-zero and positive.
bool radius_is_valid(const mpfr_t radius);

// ceil(max(53, 16 - log2 radius)) bits for the centre; the radius must be valid.
mpfr_prec_t precision_for_radius(const mpfr_t radius);
