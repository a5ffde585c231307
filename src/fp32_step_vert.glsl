// Up to FP32_STEP_ITERS iterations of z <- z^2 + c (and dz <- 2 z dz + 1) per point.
uniform float er2;
in vec4 cne0;
out vec4 cne;
#ifdef DE
in vec4 zdz0;
out vec4 zdz;
#else
in vec2 zdz0;
out vec2 zdz;
#endif

bool interior(vec2 c) {
  float x = c.x - 0.25;
  float q = x * x + c.y * c.y;
  if (q * (q + x) < 0.25 * c.y * c.y) return true;  // main cardioid
  float y = c.x + 1.0;
  return y * y + c.y * c.y < 0.0625;  // period-2 disc
}

#ifdef DE
#define STEP() dz = 2.0 * cmul(z, dz) + vec2(1.0, 0.0); z = csqr(z) + c; e = cmag2(z) - er2
#else
#define STEP() z = csqr(z) + c; e = cmag2(z) - er2
#endif

void main() {
  vec2 c = cne0.xy;
  float n = cne0.z;
  float e = cne0.w;
  vec2 z = zdz0.xy;
#ifdef DE
  vec2 dz = zdz0.zw;
#endif
  if (n == 0.0 && interior(c)) {
    n = -1.0;
  } else if (n >= 0.0) {
    int count = 0;
    bool periodic = false;
    if (n == 0.0) {
      // A point's first pass: most points escape soon, and looking for cycles would
      // only cost time.
      for (int k = 0; k < FP32_STEP_ITERS; ++k) {
        if (e > 0.0) break;
        ++count;
        STEP();
      }
    } else {
      // An orbit that comes back to a value it had (an attracting cycle, checked against
      // values saved at counts 1, 2, 4, ... of this pass) never escapes: the point is
      // interior, and leaving the live set lets slices deep inside the set end at once.
      // Selects rather than branches: divergent branches cost more than the arithmetic.
      vec2 saved = z;
      int next_save = 1;
      for (int k = 0; k < FP32_STEP_ITERS; ++k) {
        if (e > 0.0 || periodic) break;
        ++count;
        STEP();
        periodic = cmag2(z - saved) < 1.0e-12;
        bool save = count == next_save;
        saved = save ? z : saved;
        next_save = save ? next_save + next_save : next_save;
      }
    }
    n = periodic && !(e > 0.0) ? -1.0 : n + float(count);
  }
  cne = vec4(c, n, e);
#ifdef DE
  zdz = vec4(z, dz);
#else
  zdz = z;
#endif
}
