/*
 * Validates views and derives the precision of their centre from the radius.
 */
#include "platform/view.h"

#include <cassert>
#include <cmath>

bool radius_is_valid(const mpfr_t radius) {
  return mpfr_number_p(radius) && !mpfr_zero_p(radius) && mpfr_sgn(radius) > 0;
}

bool view_in_range(const mpfr_t cx, const mpfr_t cy, const mpfr_t radius) {
  // The radius is tested first, so the comparisons see only finite numbers.
  return radius_is_valid(radius) && mpfr_number_p(cx) && mpfr_number_p(cy) &&
         mpfr_cmp_d(radius, view_bound) <= 0 && mpfr_cmpabs_ui(cx, (unsigned long)view_bound) <= 0 &&
         mpfr_cmpabs_ui(cy, (unsigned long)view_bound) <= 0;
}

mpfr_prec_t precision_for_radius(const mpfr_t radius) {
  assert(radius_is_valid(radius));
  mpfr_t l;
  mpfr_init2(l, 53);
  mpfr_log2(l, radius, MPFR_RNDN);
  // Radius 1 gives 16, raised to 53; radius 2^-100 gives 116.
  double bits = std::ceil(std::fmax(53.0, 16.0 - mpfr_get_d(l, MPFR_RNDN)));
  mpfr_clear(l);
  return bits < double(precision_max) ? mpfr_prec_t(bits) : precision_max;
}
