// Up to STEP_ITERS iterations of z <- z^2 + c (and dz <- 2 z dz + 1) per point.
uniform REAL er2;
in REAL4 cne0;
out REAL4 cne;
#ifdef DE
in REAL4 zdz0;
out REAL4 zdz;
#else
in REAL2 zdz0;
out REAL2 zdz;
#endif

bool interior(REAL2 c) {
  REAL x = c.x - 0.25;
  REAL q = x * x + c.y * c.y;
  if (q * (q + x) < 0.25 * c.y * c.y) return true;  // main cardioid
  REAL y = c.x + 1.0;
  return y * y + c.y * c.y < 0.0625;  // period-2 disc
}

#ifdef DE
#define STEP() dz = 2.0 * cmul(z, dz) + REAL2(1.0, 0.0); z = csqr(z) + c; e = cmag2(z) - er2
#else
#define STEP() z = csqr(z) + c; e = cmag2(z) - er2
#endif

void main() {
  REAL2 c = cne0.xy;
  REAL n = cne0.z;
  REAL e = cne0.w;
  REAL2 z = zdz0.xy;
#ifdef DE
  REAL2 dz = zdz0.zw;
#endif
  if (n == 0.0 && interior(c)) {
    n = -1.0;
  } else if (n >= 0.0) {
    int count = 0;
    bool periodic = false;
    if (n == 0.0) {
      // A point's first pass: most points escape soon, and looking for cycles would
      // only cost time.
      for (int k = 0; k < STEP_ITERS; ++k) {
        if (e > 0.0) break;
        ++count;
        STEP();
      }
    } else {
      // An orbit that comes back to a value it had (an attracting cycle, checked against
      // values saved at counts 1, 2, 4, ... of this pass) never escapes: the point is
      // interior, and leaving the live set lets slices deep inside the set end at once.
      // Selects rather than branches: divergent branches cost more than the arithmetic.
      REAL2 saved = z;
      int next_save = 1;
      for (int k = 0; k < STEP_ITERS; ++k) {
        if (e > 0.0 || periodic) break;
        ++count;
        STEP();
        periodic = cmag2(z - saved) < CYCLE_EPSILON;
        bool save = count == next_save;
        saved = save ? z : saved;
        next_save = save ? next_save + next_save : next_save;
      }
    }
    n = periodic && !(e > 0.0) ? -1.0 : n + REAL(count);
  }
  cne = REAL4(c, n, e);
#ifdef DE
  zdz = REAL4(z, dz);
#else
  zdz = z;
#endif
}
