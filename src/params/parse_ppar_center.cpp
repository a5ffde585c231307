/*
 * Reads a centre and a magnification from one slash-separated value of a parameter entry, and
 * takes the reciprocal of the magnification as the radius.
 */
#include "params/parse.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/logging.h"

bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  if (!source) return false;
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;
  parse_ppar_values values;
  bool found = parse_ppar_entry(source2, &values) && values.has_center_mag;
  std::free(source2);
  if (!found) return false;
  log_message(LOG_DEBUG, "parse_ppar1: center-mag = %s\n", values.center_mag.c_str());
  std::string text = values.center_mag;
  // The fields are cut out of this local copy, which must outlive sx, sy and sz. "-0.5/0/2" gives
  // "-0.5", "0" and "2".
  char *cursor = text.data();
  const char *sx = parse_separator(&cursor, '/');
  const char *sy = parse_separator(&cursor, '/');
  char *sz = cursor;
  // Fewer than three fields leave no magnification.
  if (!sx || !sy || !sz) return false;
  char *extra = std::strchr(sz, '/');
  if (extra) {
    log_message(LOG_DEBUG, "parse_ppar1: warning unsupported extra fields in center-mag: %s\n",
                extra);
    *extra = 0;
  }
  log_message(LOG_DEBUG, "parse_ppar1: sx = %s\n", sx);
  log_message(LOG_DEBUG, "parse_ppar1: sy = %s\n", sy);
  log_message(LOG_DEBUG, "parse_ppar1: sz = %s\n", sz);
  mpfr_t mag;
  mpfr_init2(mag, 53);
  bool number = parse_number(mag, sz);
  mpfr_set_prec(cz, 53);
  // Magnification 2 gives radius 0.5; magnification 0 gives infinity, which
  // parse_centre_for_radius refuses. A text that is not a number is caught by the flag, whatever
  // the quotient.
  mpfr_ui_div(cz, 1, mag, MPFR_RNDN);
  mpfr_clear(mag);
  if (!number || !parse_centre_for_radius(sx, sy, cx, cy, cz)) return false;
  log_message(LOG_DEBUG, "parse_ppar1: cx = %Re\n", cx);
  log_message(LOG_DEBUG, "parse_ppar1: cy = %Re\n", cy);
  log_message(LOG_DEBUG, "parse_ppar1: cz = %Re\n", cz);
  return true;
}
