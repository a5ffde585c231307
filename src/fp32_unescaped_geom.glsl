// Keeps the points that have not escaped; points known to lie inside the set (count
// below 0) are dropped too, so a slice of them ends at once.
layout(points) in;
layout(points, max_vertices = 1) out;
in vec4 cne1[];
out vec4 cne;
#ifdef DE
in vec4 zdz1[];
out vec4 zdz;
#else
in vec2 zdz1[];
out vec2 zdz;
#endif
void main() {
  if (cne1[0].w <= 0.0 && cne1[0].z >= 0.0) {
    cne = cne1[0];
    zdz = zdz1[0];
    EmitVertex();
    EndPrimitive();
  }
}
