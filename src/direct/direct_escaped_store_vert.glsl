// Writes each point that escaped in the last step straight into its pixel of the ida
// texture, with its continuous iteration count, distance estimate and final angle, and
// counts it. A software renderer rasterises points on one thread only; this runs in
// every worker's context. The pixel is the one the point would rasterise to.
uniform REAL loger2;
uniform REAL pxs;
uniform REAL2 center;
uniform REAL radius;
uniform REAL aspect;
in REAL4 cne0;
#ifdef DE
in REAL4 zdz0;
#else
in REAL2 zdz0;
#endif
void main() {
  REAL4 cne = cne0;
  if (cne.w > 0.0) {
    REAL2 z = zdz0.xy;
    REAL z2 = cmag2(z);
    // GLSL has log and log2 for floats only.
    REAL logz2 = REAL(log(float(z2)));
    REAL i = 1.0 + cne.z - clamp(REAL(log2(float(logz2 / loger2))), 0.00001, 0.99999);
#ifdef DE
    REAL d = logz2 * sqrt(z2 / cmag2(zdz0.zw)) * pxs;
#else
    REAL d = 0.0;
#endif
    float a = atan(float(z.y), float(z.x));
    REAL2 p = (cne.xy - center) / radius;
    vec2 q = vec2(float(p.x * aspect), float(p.y));
    escaped_store(q, vec4(float(i), float(d), a, 0.0));
  }
  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
