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
    // An orbit that comes back to a value it had (an attracting cycle, checked against
    // values saved at counts 1, 2, 4, ... of this pass) never escapes: the point is
    // interior, and leaving the live set lets slices deep inside the set end at once.
    vec2 saved = z;
    int next_save = 1;
    int count = 0;
    for (int k = 0; k < FP32_STEP_ITERS; ++k) {
      if (e > 0.0) break;
      ++count;
#ifdef DE
      dz = 2.0 * cmul(z, dz) + vec2(1.0, 0.0);
#endif
      z = csqr(z) + c;
      e = cmag2(z) - er2;
      if (e <= 0.0 && cmag2(z - saved) < 1.0e-12) {
        n = -1.0;
        break;
      }
      if (count == next_save) {
        saved = z;
        next_save += next_save;
      }
    }
    if (n >= 0.0) n += float(count);
  }
  cne = vec4(c, n, e);
#ifdef DE
  zdz = vec4(z, dz);
#else
  zdz = z;
#endif
}
