// Starting record of a pixel from the series: z = A dc + B dc^2 + C dc^3 (and
// dz = U dc + V dc^2 + W dc^3) at iteration `iters`.
uniform int iters;
#ifdef DE
uniform dvec2 abcuvw[6];
#else
uniform dvec2 abcuvw[3];
#endif
in dvec2 c0;
out dvec4 cne;
#ifdef DE
out dvec4 zdz;
#else
out dvec2 zdz;
#endif
out double err;
// The step pass's history of the point's cycles: none yet.
out dvec4 cyc;
out double cys;
void main() {
  dvec2 c = c0;
  dvec2 c2 = csqr(c);
  dvec2 c3 = cmul(c, c2);
  dvec2 z = cmul(abcuvw[0], c) + cmul(abcuvw[1], c2) + cmul(abcuvw[2], c3);
  cne = dvec4(c, double(iters), 0.0);
#ifdef DE
  dvec2 dz = cmul(abcuvw[3], c) + cmul(abcuvw[4], c2) + cmul(abcuvw[5], c3);
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  err = 0.0;
  cyc = dvec4(0.0);
  cys = 0.0;
}
