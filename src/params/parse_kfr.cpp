/*
 * Gathers three keyed values from a text, turns the zoom into a radius and converts the centre at
 * the precision that radius needs; the last line with a key wins.
 */
#include "params/parse.h"

#include <cassert>
#include <cstdlib>

bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  const char *sx = nullptr, *sy = nullptr, *szoom = nullptr;
  char *cursor = source2;
  while (cursor) {
    const char *line = parse_line(&cursor), *v;
    if ((v = parse_key_value(line, "Re: "))) sx = v;
    else if ((v = parse_key_value(line, "Im: "))) sy = v;
    else if ((v = parse_key_value(line, "Zoom: "))) szoom = v;
  }
  bool ok = false;
  if (sx && sy && szoom) {
    mpfr_t zoom;
    mpfr_init2(zoom, 53);
    bool number = parse_number(zoom, szoom);
    mpfr_set_prec(cz, 53);
    // Zoom 1 gives radius 2 and zoom 1000 gives 0.002; zoom 0 gives infinity, which
    // parse_centre_for_radius refuses.
    mpfr_ui_div(cz, 2, zoom, MPFR_RNDN);
    mpfr_clear(zoom);
    ok = number && parse_centre_for_radius(sx, sy, cx, cy, cz);
    // These files count the imaginary axis downwards.
    if (ok) mpfr_neg(cy, cy, MPFR_RNDN);
  }
  std::free(source2);
  return ok;
}
