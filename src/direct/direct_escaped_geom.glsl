// Places each point that escaped in the last step on its pixel of the ida texture,
// carrying its continuous iteration count, distance estimate and final angle.
layout(points) in;
layout(points, max_vertices = 1) out;
uniform REAL loger2;
uniform REAL pxs;
uniform REAL2 center;
uniform REAL radius;
uniform REAL aspect;
in REAL4 cne1[];
#ifdef DE
in REAL4 zdz1[];
#else
in REAL2 zdz1[];
#endif
flat out vec3 ida1;
void main() {
  REAL4 cne = cne1[0];
  if (cne.w > 0.0) {
    REAL2 z = zdz1[0].xy;
    REAL z2 = cmag2(z);
    // GLSL has log and log2 for floats only.
    REAL logz2 = REAL(log(float(z2)));
    REAL i = 1.0 + cne.z - clamp(REAL(log2(float(logz2 / loger2))), 0.00001, 0.99999);
#ifdef DE
    REAL d = logz2 * sqrt(z2 / cmag2(zdz1[0].zw)) * pxs;
#else
    REAL d = 0.0;
#endif
    float a = atan(float(z.y), float(z.x));
    REAL2 p = (cne.xy - center) / radius;
    gl_Position = vec4(float(p.x * aspect), float(p.y), 0.0, 1.0);
    ida1 = vec3(float(i), float(d), a);
    EmitVertex();
    EndPrimitive();
  }
}
