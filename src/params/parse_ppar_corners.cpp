/*
 * Derives a view from the four edges of a rectangle: half the height becomes the radius and the
 * midpoints become the centre. The edges are held with enough bits for their difference, and the
 * centre then gets the precision the radius asks for.
 */
#include "params/parse.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/logging.h"

bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  if (!source) return false;
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;
  parse_ppar_values values;
  bool found = parse_ppar_entry(source2, &values) && values.has_corners;
  std::free(source2);
  if (!found) return false;
  log_message(LOG_DEBUG, "parse_ppar: corners = %s\n", values.corners.c_str());
  // A run of slashes counts as one separator; missing fields stay empty.
  std::string text = values.corners;
  char *cursor = text.data();
  const char *field[4] = {"", "", "", ""};
  for (int k = 0; k < 4 && cursor;) {
    const char *t = parse_separator(&cursor, '/');
    if (*t) field[k++] = t;
  }
  log_message(LOG_DEBUG, "parse_ppar: sxmin = %s ; sxmax = %s ; symin = %s ; symax = %s\n",
              field[0], field[1], field[2], field[3]);
  // Deep corners differ only in their last digits: every digit must be kept to find the
  // size of the view.
  mpfr_prec_t bits = 53;
  // The field with the most digits sets the precision for all four edges.
  for (const char *f : field) bits = std::max(bits, precision_for_digits(f));
  mpfr_t xmin, xmax, ymin, ymax, dx, dy;
  mpfr_inits2(bits, xmin, xmax, ymin, ymax, dx, dy, (mpfr_ptr)0);
  // An empty field is not a number, so fewer than four edges give no view. The arithmetic below
  // still runs then, on NaN where a conversion was skipped, and its result is discarded.
  bool numbers = parse_number(xmin, field[0]) && parse_number(xmax, field[1]) &&
                 parse_number(ymin, field[2]) && parse_number(ymax, field[3]);
  mpfr_sub(dx, xmax, xmin, MPFR_RNDN);
  mpfr_sub(dy, ymax, ymin, MPFR_RNDN);
  log_message(LOG_DEBUG, "parse_ppar: xmin = %Re\n", xmin);
  log_message(LOG_DEBUG, "parse_ppar: xmax = %Re\n", xmax);
  log_message(LOG_DEBUG, "parse_ppar: ymin = %Re\n", ymin);
  log_message(LOG_DEBUG, "parse_ppar: ymax = %Re\n", ymax);
  log_message(LOG_DEBUG, "parse_ppar: dx = %Re\n", dx);
  log_message(LOG_DEBUG, "parse_ppar: dy = %Re\n", dy);
  mpfr_div_2ui(dx, dx, 1, MPFR_RNDN);
  mpfr_div_2ui(dy, dy, 1, MPFR_RNDN);
  mpfr_set_prec(cz, 53);
  // Edges -1 and 1 give radius 1. The absolute value accepts swapped edges, and the rounding to 53
  // bits comes only after the subtraction.
  mpfr_abs(cz, dy, MPFR_RNDN);
  log_message(LOG_DEBUG, "parse_ppar: radius = cz = %Re\n", cz);
  bool ok = numbers && radius_is_valid(cz);
  if (ok) {
    mpfr_prec_t p = precision_for_radius(cz);
    mpfr_set_prec(cx, p);
    mpfr_set_prec(cy, p);
    // The half height keeps its sign here, so the midpoint is right for swapped edges too.
    mpfr_add(cy, ymin, dy, MPFR_RNDN);
    mpfr_add(cx, xmin, dx, MPFR_RNDN);
    log_message(LOG_DEBUG, "parse_ppar: cy = %Re\n", cy);
    log_message(LOG_DEBUG, "parse_ppar: cx = %Re\n", cx);
  }
  mpfr_clears(xmin, xmax, ymin, ymax, dx, dy, (mpfr_ptr)0);
  return ok;
}
