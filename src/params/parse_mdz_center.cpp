/*
 * Gathers four keyed values from a text and derives the radius from size and aspect before
 * converting the centre, whose precision depends on it.
 */
#include "params/parse.h"

#include <cassert>
#include <cstdlib>

bool parse_mdz_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  const char *saspect = nullptr, *sx = nullptr, *sy = nullptr, *ssize = nullptr;
  char *cursor = source2;
  while (cursor) {
    const char *line = parse_line(&cursor), *v;
    if ((v = parse_key_value(line, "aspect "))) saspect = v;
    else if ((v = parse_key_value(line, "cx "))) sx = v;
    else if ((v = parse_key_value(line, "cy "))) sy = v;
    else if ((v = parse_key_value(line, "size "))) ssize = v;
  }
  bool ok = false;
  if (saspect && sx && sy && ssize) {
    double aspect = parse_leading_double(saspect);
    mpfr_set_prec(cz, 53);
    bool number = parse_number(cz, ssize);
    // Size 4 with aspect 2 gives radius 1. An aspect without digits reads as 0, and the division
    // then yields no finite radius, so the view is refused.
    mpfr_div_d(cz, cz, 2 * aspect, MPFR_RNDN);
    mpfr_abs(cz, cz, MPFR_RNDN);
    ok = number && parse_centre_for_radius(sx, sy, cx, cy, cz);
  }
  std::free(source2);
  return ok;
}
