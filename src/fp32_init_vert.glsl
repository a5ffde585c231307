// Coordinate record (offset from the centre in units of the radius) to a fresh point.
uniform float radius;
uniform vec2 center;
in vec4 c;
out vec4 cne;
#ifdef DE
out vec4 zdz;
#else
out vec2 zdz;
#endif
void main() {
  cne = vec4(radius * c.xy + center, 0.0, 0.0);
#ifdef DE
  zdz = vec4(0.0);
#else
  zdz = vec2(0.0);
#endif
}
