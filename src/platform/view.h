#pragma once
// The rules a view (centre and radius) keeps, wherever it comes from: the command line,
// a parameter file or a zoom.

#include <mpfr.h>

// Finite, non-zero and positive.
bool radius_is_valid(const mpfr_t radius);

// The largest radius, and the largest distance of the centre from the origin on either
// axis, that a view may have. The whole set lies within 2 of the origin: a view this wide
// shows it as a dot already, and far wider ones would overflow the single-precision
// coordinates of the shaders and render as all interior.
constexpr double view_bound = 65536.0;

// A valid radius, finite centre, and all three within view_bound.
bool view_in_range(const mpfr_t cx, const mpfr_t cy, const mpfr_t radius);

// The most bits a view's centre gets. Views that would need more lie far beyond what
// double-precision perturbation can draw (they end "deep"), and a few bytes of input
// must not make the program allocate gigabytes.
constexpr mpfr_prec_t precision_max = mpfr_prec_t(1) << 16;

// ceil(max(53, 16 - log2 radius)) bits for the centre, at most precision_max; the radius
// must be valid.
mpfr_prec_t precision_for_radius(const mpfr_t radius);
