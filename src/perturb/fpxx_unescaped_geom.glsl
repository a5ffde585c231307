// Keeps the points that have not escaped; e that is not a number counts as escaped, and
// a point found on an attracting cycle (n < 0) leaves too.
layout(points) in;
layout(points, max_vertices = 1) out;
in dvec4 cne1[];
out dvec4 cne;
#ifdef DE
in dvec4 zdz1[];
out dvec4 zdz;
#else
in dvec2 zdz1[];
out dvec2 zdz;
#endif
in double err1[];
out double err;
in dvec4 cyc1[];
out dvec4 cyc;
in double cys1[];
out double cys;
void main() {
  if (cne1[0].w <= 0.0 && cne1[0].z >= 0.0) {
    cne = cne1[0];
    zdz = zdz1[0];
    err = err1[0];
    cyc = cyc1[0];
    cys = cys1[0];
    EmitVertex();
    EndPrimitive();
  }
}
