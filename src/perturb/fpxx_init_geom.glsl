// Pass 0 computes every pixel; later passes only those that escaped glitched. Each
// pixel computed gets its ida entry reset to "not escaped", keeping the size of i.
layout(points) in;
layout(points, max_vertices = 1) out;
uniform int pass;
uniform dvec2 center;
uniform double radius;
uniform double aspect;
in dvec4 cne1[];
#ifdef DE
in dvec4 zdz1[];
flat out dvec4 zdz;
#else
in dvec2 zdz1[];
flat out dvec2 zdz;
#endif
in double err1[];
in dvec4 cyc1[];
in double cys1[];
in vec4 c1[];
flat out dvec4 cne;
flat out double err;
flat out dvec4 cyc;
flat out double cys;
flat out vec4 ida;
void main() {
  vec4 c = c1[0];
  bool glitched = c.w != 0.0;
  bool escaped = c.z > 0.0;
  if (pass == 0 || (escaped && glitched)) {
    gl_Position = vec4(float(double(c.x) * aspect), c.y, 0.0, 1.0);
    cne = cne1[0];
    zdz = zdz1[0];
    err = 0.0;
    cyc = cyc1[0];
    cys = cys1[0];
    ida = vec4(-abs(c.z), 0.0, 0.0, 0.0);
    EmitVertex();
    EndPrimitive();
  }
}
