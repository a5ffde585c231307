// Places each point that escaped in the last step on its pixel of the ida texture,
// carrying its continuous iteration count, distance estimate and final angle.
layout(points) in;
layout(points, max_vertices = 1) out;
uniform double loger2;
uniform double pxs;
uniform dvec2 center;
uniform double radius;
uniform double aspect;
in dvec4 cne1[];
#ifdef DE
in dvec4 zdz1[];
#else
in dvec2 zdz1[];
#endif
flat out vec3 ida1;
void main() {
  dvec4 cne = cne1[0];
  if (cne.w > 0.0) {
    dvec2 z = zdz1[0].xy;
    double z2 = cmag2(z);
    double logz2 = double(log(float(z2)));
    double i = 1.0 + cne.z - clamp(double(log2(float(logz2 / loger2))), 0.00001, 0.99999);
#ifdef DE
    double d = logz2 * sqrt(z2 / cmag2(zdz1[0].zw)) * pxs;
#else
    double d = 0.0;
#endif
    float a = atan(float(z.y), float(z.x));
    dvec2 p = (cne.xy - center) / radius;
    gl_Position = vec4(float(p.x * aspect), float(p.y), 0.0, 1.0);
    ida1 = vec3(float(i), float(d), a);
    EmitVertex();
    EndPrimitive();
  }
}
