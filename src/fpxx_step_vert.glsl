// Iterations of the difference z from the reference orbit Z: z <- 2 Z z + z^2 + dc, or
// with the bilinear table a jump of 2^j iterations z <- A z + B dc where |z| is small
// enough for the jump. With DE the record carries the pixel's full derivative scaled by
// the view radius (dz <- 2 (Z + z) dz + radius), which stays in range at every depth.
//
// A live record's e holds -1 - m, m the orbit index its z belongs to; a fresh record
// (e = 0) starts at m0. With rebasing a point whose |Z + z| falls below |z| continues
// from the orbit's start with z = Z + z, and no glitch can arise from it; without, the
// iterations at which |Z + z| < 0.001 |Z| are counted as glitches.
uniform double er2;
uniform usampler2D zdz0s;  // Z of orbit index k at texel (k % ORBIT_WIDTH, k / ORBIT_WIDTH)
uniform usampler2D blas;   // jumps of level j at entry bla_offset[j] + m / 2^j: A, B, R
uniform int orbit_len;     // entries of the orbit the texture holds
uniform int orbit_end;     // 0: more to come, 1: the reference escaped there, 2: periodic
uniform int m0;
uniform double n0;         // added to a fresh record's count
uniform int budget;        // iterations per pass and point
uniform bool rebase;
uniform int bla_levels;    // 0: no table
uniform int bla_offset[BLA_MAX_LEVELS];
uniform dvec2 dz0;         // the scaled reference derivative at m0, for fresh records
uniform double dscale;     // the view radius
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

// The larger of the two parts: unlike the squared modulus it does not underflow for the
// tiny differences of deep views.
double cnorm(dvec2 w) { return max(abs(w.x), abs(w.y)); }

dvec2 fetch2(usampler2D t, int k) {
  uvec4 v = texelFetch(t, ivec2(k % ORBIT_WIDTH, k / ORBIT_WIDTH), 0);
  return dvec2(packDouble2x32(v.xy), packDouble2x32(v.zw));
}

void main() {
  dvec2 c = cne0.xy;
  double n = cne0.z;
  double e = cne0.w;
  dvec2 z = zdz0.xy;
  bool fresh = e == 0.0;
  int m = fresh ? m0 : int(-e) - 1;
#ifdef DE
  dvec2 dz = fresh ? dz0 + zdz0.zw * dscale : zdz0.zw;
#endif
  n += fresh ? n0 : 0.0;
  float error = 0.0;
  bool escaped = !(e <= 0.0) || n < 0.0;
  bool periodic = false;
  // A point whose difference comes back to what it was where the reference orbit also
  // comes back (the same orbit index, or a reference on an attracting cycle itself),
  // checked against states saved at counts growing by a quarter in this pass, is on an
  // attracting cycle: the point is interior.
  bool saved = false;
  dvec2 saved_z = z;
  dvec2 saved_Z = z;
  int next_save = 1;
  int done = 0;
  dvec2 Zm = fetch2(zdz0s, m);  // Z at the point's orbit index
  if (fresh && !escaped) {
    // The value a record starts with is tested as every later one is.
    dvec2 Zz = Zm + z;
    double Zz2 = cmag2(Zz);
    e = Zz2 - er2;
    escaped = !(e <= 0.0);
    error += Zz2 < cmag2(Zm) * 1.0e-6lf ? 1.0 : 0.0;
    if (escaped) z = Zz;
  }
  for (int i = 0; i < FPXX_STEP_ITERS; ++i) {
    if (escaped || periodic || done >= budget) break;
    int l = 0;
    if (bla_levels > 0 && m > 0) {
      // A longer jump from m is never valid further out than a shorter one (its radius
      // is the minimum over its halves): climb the levels while they hold.
      double az = cmag2(z);
      int best = -1;
      for (int j = 1; j <= bla_levels; ++j) {
        int len = 1 << j;
        if ((m & (len - 1)) != 0 || m + len >= orbit_len || done + len > budget) break;
        int k = 3 * (bla_offset[j - 1] + (m >> j));
        double r = fetch2(blas, k + 2).x;
        if (!(az < r * r)) break;
        best = k;
        l = len;
      }
      if (l > 0) {
        dvec2 A = fetch2(blas, best);
        dvec2 B = fetch2(blas, best + 1);
#ifdef DE
        dz = cmul(A, dz) + B * dscale;
#endif
        z = cmul(A, z) + cmul(B, c);
      }
    }
    if (l == 0) {
      if (m + 1 >= orbit_len) {
        if (orbit_end == 0) break;  // the orbit goes on in a later pass
        // Past the end of an escaped reference nothing describes the point any more; it
        // starts over from the reference's start when it may, and is glitched.
        error += 1.0;
        z = Zm + z;
        if (!rebase) {
          e = 1.0;
          escaped = true;
          break;
        }
        m = 0;
        Zm = dvec2(0.0);
      }
#ifdef DE
      dz = 2.0 * cmul(Zm + z, dz) + dvec2(dscale, 0.0);
#endif
      z = 2.0 * cmul(Zm, z) + csqr(z) + c;
      l = 1;
    }
    m += l;
    n += double(l);
    done += l;
    Zm = fetch2(zdz0s, m);
    dvec2 Zz = Zm + z;
    double Zz2 = cmag2(Zz);
    e = Zz2 - er2;
    escaped = !(e <= 0.0);
    error += Zz2 < cmag2(Zm) * 1.0e-6lf ? 1.0 : 0.0;
    if (escaped) {
      z = Zz;
      break;
    }
    // The orbit starts with Z = 0 when rebasing is on.
    if (rebase && (Zz2 < cmag2(z) || (orbit_end == 2 && m + 1 >= orbit_len))) {
      z = Zz;
      m = 0;
      Zm = dvec2(0.0);
    }
    // Strict: a difference that has vanished (deep offsets below the smallest double)
    // says nothing about the point.
    periodic = saved && cnorm(z - saved_z) < 1.0e-8lf * cnorm(saved_z) &&
               cnorm(Zm - saved_Z) <= 1.0e-8lf * cnorm(Zm);
    if (done >= next_save) {
      saved = true;
      saved_Z = Zm;
      saved_z = z;
      next_save = done + done / 4 + 1;
    }
  }
  if (periodic) n = -1.0;
  if (!escaped) e = -1.0 - double(m);
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  err = err0 + double(error);
}
