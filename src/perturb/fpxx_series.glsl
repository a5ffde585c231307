// A pixel's start from the series: z = A dc + B dc^2 + C dc^3 (and dz = U dc + V dc^2 +
// W dc^3) at iteration `iters`.
uniform int iters;
#ifdef DE
uniform dvec2 abcuvw[6];
dvec4 series_zdz(dvec2 c) {
#else
uniform dvec2 abcuvw[3];
dvec2 series_zdz(dvec2 c) {
#endif
  dvec2 c2 = csqr(c);
  dvec2 c3 = cmul(c, c2);
  dvec2 z = cmul(abcuvw[0], c) + cmul(abcuvw[1], c2) + cmul(abcuvw[2], c3);
#ifdef DE
  dvec2 dz = cmul(abcuvw[3], c) + cmul(abcuvw[4], c2) + cmul(abcuvw[5], c3);
  return dvec4(z, dz);
#else
  return z;
#endif
}
