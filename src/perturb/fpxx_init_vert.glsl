// Coordinate record to a perturbed point's starting record: dc = the pixel's point minus
// the reference, z and dz from the series.
#ifdef FPXX_INIT_EVERY
// The first pass keeps every point: its records are captured here.
#define cne1 cne
#define zdz1 zdz
#define err1 err
#define cyc1 cyc
#define cys1 cys
#endif
uniform double radius;
uniform dvec2 center;
out dvec4 cne1;
#ifdef DE
out dvec4 zdz1;
#else
out dvec2 zdz1;
#endif
out double err1;
out dvec4 cyc1;
out double cys1;
out vec4 c1;
void main() {
  vec4 c = fill_record(gl_VertexID);
  dvec2 dc = radius * dvec2(c.xy) + center;
  cne1 = dvec4(dc, double(iters), 0.0);
  zdz1 = series_zdz(dc);
  err1 = 0.0;
  cyc1 = dvec4(0.0);
  cys1 = 0.0;
  c1 = c;
}
