in dvec4 cne0;
out dvec4 cne1;
#ifdef DE
in dvec4 zdz0;
out dvec4 zdz1;
#else
in dvec2 zdz0;
out dvec2 zdz1;
#endif
in double err0;
out double err1;
// At the step pass's locations: fpxx_point_attributes declares them so.
layout(location = 5) in dvec4 cyc0;
layout(location = 7) in double cys0;
out dvec4 cyc1;
out double cys1;
void main() {
  cne1 = cne0;
  zdz1 = zdz0;
  err1 = err0;
  cyc1 = cyc0;
  cys1 = cys0;
}
