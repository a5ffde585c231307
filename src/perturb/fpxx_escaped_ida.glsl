// What the escaped passes write for a point that escaped in the last step: its ida texel
// (continuous iteration count, distance estimate, final angle, glitch count) and, in
// `q`, where it lies in normalised device coordinates.
uniform double loger2;
uniform double pxs;  // pixels per unit of the derivative as the step passes scale it
uniform dvec2 center;  // view centre minus the reference
uniform double radius;
uniform double aspect;

// |w| without squaring w: deep views have derivatives whose square overflows a double.
double cabs(dvec2 w) {
  double m = max(abs(w.x), abs(w.y));
  if (m == 0.0 || isinf(m)) return m;
  dvec2 u = w / m;
  return m * sqrt(dot(u, u));
}

#ifdef DE
vec4 escaped_ida(dvec4 cne, dvec4 zdz, double err, out vec2 q) {
#else
vec4 escaped_ida(dvec4 cne, dvec2 zdz, double err, out vec2 q) {
#endif
  dvec2 z = zdz.xy;
  double z2 = cmag2(z);
  float logz2 = log(float(z2));
  double i = 1.0 + cne.z - clamp(double(log2(float(double(logz2) / loger2))), 0.00001, 0.99999);
#ifdef DE
  double d = double(logz2) * (sqrt(z2) / cabs(zdz.zw)) * pxs;
#else
  double d = 0.0;
#endif
  float a = atan(float(z.y), float(z.x));
  dvec2 p = (cne.xy - center) / radius;
  q = vec2(float(p.x * aspect), float(p.y));
  return vec4(float(i), float(d), a, float(err));
}
