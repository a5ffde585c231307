// Places each point that escaped in the last step on its pixel of the ida texture with
// its continuous iteration count, distance estimate, final angle and glitch count.
layout(points) in;
layout(points, max_vertices = 1) out;
uniform double loger2;
uniform double pxs;  // pixels per unit of the derivative as the step passes scale it
uniform dvec2 center;  // view centre minus the reference
uniform double radius;
uniform double aspect;
in dvec4 cne1[];
#ifdef DE
in dvec4 zdz1[];
#else
in dvec2 zdz1[];
#endif
in double err1[];
flat out vec4 ida1;

// |w| without squaring w: deep views have derivatives whose square overflows a double.
double cabs(dvec2 w) {
  double m = max(abs(w.x), abs(w.y));
  if (m == 0.0 || isinf(m)) return m;
  dvec2 u = w / m;
  return m * sqrt(dot(u, u));
}

void main() {
  dvec4 cne = cne1[0];
  if (!(cne.w <= 0.0)) {
    dvec2 z = zdz1[0].xy;
    double z2 = cmag2(z);
    float logz2 = log(float(z2));
    double i = 1.0 + cne.z - clamp(double(log2(float(double(logz2) / loger2))), 0.00001, 0.99999);
#ifdef DE
    double d = double(logz2) * (sqrt(z2) / cabs(zdz1[0].zw)) * pxs;
#else
    double d = 0.0;
#endif
    float a = atan(float(z.y), float(z.x));
    dvec2 p = (cne.xy - center) / radius;
    gl_Position = vec4(float(p.x * aspect), float(p.y), 0.0, 1.0);
    ida1 = vec4(float(i), float(d), a, float(err1[0]));
    EmitVertex();
    EndPrimitive();
  }
}
