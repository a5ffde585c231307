// Up to FPXX_STEP_ITERS iterations of the difference z from the reference orbit Z:
// z <- 2 Z z + z^2 + dc (and dz <- 2 (dZ z + dz z + dz Z)), counting the iterations at
// which |Z + z| < 0.001 |Z|, where double precision can no longer follow the pixel.
uniform double er2;
uniform usampler2D zdz0s;  // texel (i, 0): Z, (i, 1): dZ, as packed doubles
in dvec4 cne0;
#ifdef DE
in dvec4 zdz0;
out dvec4 zdz;
#else
in dvec2 zdz0;
out dvec2 zdz;
#endif
in double err0;
out dvec4 cne;
out double err;

dvec2 orbit(int i, int row) {
  uvec4 t = texelFetch(zdz0s, ivec2(i, row), 0);
  return dvec2(packDouble2x32(t.xy), packDouble2x32(t.zw));
}

void main() {
  dvec2 c = cne0.xy;
  double n = cne0.z;
  double e = cne0.w;
  dvec2 z = zdz0.xy;
#ifdef DE
  dvec2 dz = zdz0.zw;
#endif
  float error = 0.0;
  int j = 0;
  // Selects rather than branches inside the loop: divergent branches cost more than the
  // arithmetic they would save.
  bool escaped = !(e <= 0.0);
  for (int i = 0; i < FPXX_STEP_ITERS; ++i) {
    if (escaped) break;
    dvec2 Z = orbit(i, 0);
#ifdef DE
    dvec2 dZ = orbit(i, 1);
#endif
    dvec2 Zz = Z + z;
    double Zz2 = cmag2(Zz);
    e = Zz2 - er2;
    error += Zz2 < cmag2(Z) * 1.0e-6lf ? 1.0 : 0.0;
    escaped = !(e <= 0.0);
#ifdef DE
    dvec2 dz_next = 2.0 * (cmul(dZ, z) + cmul(dz, z) + cmul(dz, Z));
    dz = escaped ? dz + dZ : dz_next;
#endif
    dvec2 z_next = 2.0 * cmul(Z, z) + csqr(z) + c;
    z = escaped ? Zz : z_next;
    j += escaped ? 0 : 1;
  }
  n += double(j);
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  err = err0 + double(error);
}
