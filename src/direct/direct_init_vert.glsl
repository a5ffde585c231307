// Coordinate record (offset from the centre in units of the radius) to a fresh point.
uniform REAL radius;
uniform REAL2 center;
out REAL4 cne;
#ifdef DE
out REAL4 zdz;
#else
out REAL2 zdz;
#endif
void main() {
  vec4 c = fill_record(gl_VertexID);
  cne = REAL4(radius * REAL2(c.xy) + center, 0.0, 0.0);
#ifdef DE
  zdz = REAL4(0.0);
#else
  zdz = REAL2(0.0);
#endif
}
