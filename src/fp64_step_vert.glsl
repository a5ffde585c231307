// Up to FP64_STEP_ITERS iterations of z <- z^2 + c (and dz <- 2 z dz + 1) per point.
uniform double er2;
in dvec4 cne0;
out dvec4 cne;
#ifdef DE
in dvec4 zdz0;
out dvec4 zdz;
#else
in dvec2 zdz0;
out dvec2 zdz;
#endif

bool interior(dvec2 c) {
  double x = c.x - 0.25;
  double q = x * x + c.y * c.y;
  if (q * (q + x) < 0.25 * c.y * c.y) return true;  // main cardioid
  double y = c.x + 1.0;
  return y * y + c.y * c.y < 0.0625;  // period-2 disc
}

#ifdef DE
#define STEP() dz = 2.0 * cmul(z, dz) + dvec2(1.0, 0.0); z = csqr(z) + c; e = cmag2(z) - er2
#else
#define STEP() z = csqr(z) + c; e = cmag2(z) - er2
#endif

void main() {
  dvec2 c = cne0.xy;
  double n = cne0.z;
  double e = cne0.w;
  dvec2 z = zdz0.xy;
#ifdef DE
  dvec2 dz = zdz0.zw;
#endif
  if (n == 0.0 && interior(c)) {
    n = -1.0;
  } else if (n >= 0.0) {
    int count = 0;
    bool periodic = false;
    if (n == 0.0) {
      // A point's first pass: most points escape soon, and looking for cycles would
      // only cost time.
      for (int k = 0; k < FP64_STEP_ITERS; ++k) {
        if (e > 0.0) break;
        ++count;
        STEP();
      }
    } else {
      // An orbit that comes back to a value it had (an attracting cycle, checked against
      // values saved at counts 1, 2, 4, ... of this pass) never escapes: the point is
      // interior, and leaving the live set lets slices deep inside the set end at once.
      // Selects rather than branches: divergent branches cost more than the arithmetic.
      dvec2 saved = z;
      int next_save = 1;
      for (int k = 0; k < FP64_STEP_ITERS; ++k) {
        if (e > 0.0 || periodic) break;
        ++count;
        STEP();
        periodic = cmag2(z - saved) < 1.0e-30;
        bool save = count == next_save;
        saved = save ? z : saved;
        next_save = save ? next_save + next_save : next_save;
      }
    }
    n = periodic && !(e > 0.0) ? -1.0 : n + double(count);
  }
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
}
