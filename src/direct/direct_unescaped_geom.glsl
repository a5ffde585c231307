// Keeps the points that have not escaped; points known to lie inside the set (count
// below 0) are dropped too, so a slice of them ends at once.
layout(points) in;
layout(points, max_vertices = 1) out;
in REAL4 cne1[];
out REAL4 cne;
#ifdef DE
in REAL4 zdz1[];
out REAL4 zdz;
#else
in REAL2 zdz1[];
out REAL2 zdz;
#endif
void main() {
  if (cne1[0].w <= 0.0 && cne1[0].z >= 0.0) {
    cne = cne1[0];
    zdz = zdz1[0];
    EmitVertex();
    EndPrimitive();
  }
}
