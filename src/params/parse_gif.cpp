#include "params/parse.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/logging.h"

namespace {

uint16_t gif_u16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

double gif_f64(const unsigned char *p) {
  uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = bits << 8 | p[k];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
  if (length < 3 || std::memcmp(s, "GIF", 3) != 0) return false;
  log_message(LOG_DEBUG, "fractint gif GIF\n");
  // Where a walk goes from a sub-block on depends on that sub-block alone, and a walk that
  // had found a view would have returned: a walk that reaches a sub-block an earlier one
  // walked through can stop there, which keeps the whole scan linear.
  std::vector<bool> walked(size_t(length), false);
  for (int o = 0; o < length - 11; ++o) {
    if (std::memcmp(s + o, "fractint001", 11) != 0) continue;
    log_message(LOG_DEBUG, "fractint gif fractint001\n");
    // Every field of the record lies within 80 bytes of the size byte's successor.
    for (int b = o + 11; b < length - 81; b += s[b] + 1) {
      if (s[b] == 0 || walked[size_t(b)]) break;
      walked[size_t(b)] = true;
      const unsigned char *r = s + b + 1;
      if (std::memcmp(r, "Fractal", 8) != 0) continue;
      log_message(LOG_DEBUG, "fractint gif Fractal\n");
      int version = gif_u16(r + 78), type = gif_u16(r + 10);
      log_message(LOG_DEBUG, "fractint gif version %d\n", version);
      log_message(LOG_DEBUG, "fractint gif type %d\n", type);
      if (type != 0 && type != 4) continue;
      double xmin = gif_f64(r + 12), xmax = gif_f64(r + 20), ymin = gif_f64(r + 28),
             ymax = gif_f64(r + 36), creal = gif_f64(r + 44), cimag = gif_f64(r + 52);
      log_message(LOG_DEBUG, "fractint gif coords %e %e %e %e %e %e\n", xmin, xmax, ymin, ymax,
                  creal, cimag);
      double radius = std::fabs(ymax - ymin) * 0.5;
      double re = (xmin + xmax) * 0.5, im = (ymin + ymax) * 0.5;
      log_message(LOG_DEBUG, "fractint gif xyz %.20e %.20e %e\n", re, im, radius);
      // An infinite radius or a centre off the plane is no view either.
      if (radius > 0 && std::isfinite(radius) && std::isfinite(re) && std::isfinite(im)) {
        mpfr_set_prec(cx, 53);
        mpfr_set_prec(cy, 53);
        mpfr_set_prec(cz, 53);
        mpfr_set_d(cx, re, MPFR_RNDN);
        mpfr_set_d(cy, im, MPFR_RNDN);
        mpfr_set_d(cz, radius, MPFR_RNDN);
        return true;
      }
    }
  }
  return false;
}
