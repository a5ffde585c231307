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
    // An orbit that comes back to a value it had (an attracting cycle, checked against
    // values saved at counts 1, 2, 4, ... of this pass) never escapes: the point is
    // interior, and leaving the live set lets slices deep inside the set end at once.
    dvec2 saved = z;
    int next_save = 1;
    int count = 0;
    for (int k = 0; k < FP64_STEP_ITERS; ++k) {
      if (e > 0.0) break;
      ++count;
#ifdef DE
      dz = 2.0 * cmul(z, dz) + dvec2(1.0, 0.0);
#endif
      z = csqr(z) + c;
      e = cmag2(z) - er2;
      if (e <= 0.0 && cmag2(z - saved) < 1.0e-30) {
        n = -1.0;
        break;
      }
      if (count == next_save) {
        saved = z;
        next_save += next_save;
      }
    }
    if (n >= 0.0) n += double(count);
  }
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
}
