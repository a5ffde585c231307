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
void main() {
  cne1 = cne0;
  zdz1 = zdz0;
  err1 = err0;
}
