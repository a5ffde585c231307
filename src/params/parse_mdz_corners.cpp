#include "params/parse.h"

#include <cassert>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Decimal integer with optional leading white space and sign; 0 without digits. False
// when the value does not fit in a long.
bool mdz_integer(const char *text, long *value) {
  const char *s = text;
  while (std::isspace((unsigned char)*s)) ++s;
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') ++s;
  long v = 0;
  for (; std::isdigit((unsigned char)*s); ++s) {
    int d = *s - '0';
    if (v > (LONG_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

bool parse_mdz_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  const char *sprec = nullptr, *saspect = nullptr, *sxmin = nullptr, *sxmax = nullptr,
             *symax = nullptr;
  char *cursor = source2;
  while (cursor) {
    const char *line = parse_line(&cursor), *v;
    if ((v = parse_key_value(line, "precision "))) sprec = v;
    else if ((v = parse_key_value(line, "aspect "))) saspect = v;
    else if ((v = parse_key_value(line, "xmin "))) sxmin = v;
    else if ((v = parse_key_value(line, "xmax "))) sxmax = v;
    else if ((v = parse_key_value(line, "ymax "))) symax = v;
  }
  bool ok = false;
  long p = 0;
  if (sprec && saspect && sxmin && sxmax && symax && mdz_integer(sprec, &p) &&
      p >= MPFR_PREC_MIN) {
    // more bits than any view can use would only exhaust memory
    if (p > long(precision_max)) p = long(precision_max);
    double aspect = parse_leading_double(saspect);
    mpfr_t xmin, xmax, ymax;
    mpfr_inits2(mpfr_prec_t(p), xmin, xmax, ymax, (mpfr_ptr)0);
    bool numbers = parse_number(xmin, sxmin) && parse_number(xmax, sxmax) &&
                   parse_number(ymax, symax);
    mpfr_set_prec(cz, 53);
    mpfr_sub(cz, xmax, xmin, MPFR_RNDN);
    mpfr_div_d(cz, cz, 2 * aspect, MPFR_RNDN);
    // The precision is the file's own, not the radius's; an unusable radius still fails.
    if (numbers && radius_is_valid(cz)) {
      mpfr_set_prec(cx, mpfr_prec_t(p));
      mpfr_set_prec(cy, mpfr_prec_t(p));
      mpfr_add(cx, xmin, xmax, MPFR_RNDN);
      mpfr_div_2ui(cx, cx, 1, MPFR_RNDN);
      mpfr_sub(cy, ymax, cz, MPFR_RNDN);
      ok = true;
    }
    mpfr_clears(xmin, xmax, ymax, (mpfr_ptr)0);
  }
  std::free(source2);
  return ok;
}
