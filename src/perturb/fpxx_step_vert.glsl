// Iterations of the difference z from the reference orbit Z: z <- 2 Z z + z^2 + dc, or
// with the bilinear table a jump of 2^j iterations z <- A z + B dc where |z| is small
// enough for the jump. With DE the record carries the pixel's full derivative scaled by
// the view radius (dz <- 2 (Z + z) dz + radius), which stays in range at every depth.
//
// A live record's e holds -1 - m, m the orbit index its z belongs to; a fresh record
// (e = 0) starts at m0. With rebasing a point whose |Z + z| falls below |z| continues
// from the orbit's start with z = Z + z, and no glitch can arise from it; without, the
// iterations at which |Z + z| < 0.001 |Z| are counted as glitches.
//
// Below a double's range the differences travel scaled: a record at scale s holds
// z 2^s and dz 2^s (its dc always as dc 2^vscale), s coming down from vscale to 0 as
// they grow, so that none of them underflows. A live record's e then holds
// -1 - m - s 2^30. With DE the derivative, which can be more than a double's range apart
// from z, has a scale of its own: s + 1024 j, j (from -32 to 31) stored as (j + 32) 2^47
// in e too, so that it neither underflows near a return to 0 nor pushes z out of range.
//
// Built in variants, each without the code it never runs (llvmpipe executes every branch
// of a loop body under masks): FPXX_SCALED for views below a double's range, FPXX_BLA
// with the table, FPXX_REBASE with rebasing, FPXX_EXACT (scaled) for orbits that come
// back to 0 far below 1, where a step can take a difference out of a double's range;
// FPXX_FRESH for a slice's first cycle, whose points start from their coordinates;
// FPXX_LEAN (within a double's range, with the table) for short orbits, whose points
// take most of their steps in long runs of single steps: the loop that takes those runs
// costs the other views, whose points mostly jump, more than it saves them.
uniform double er2;
uniform usamplerBuffer zdz0s;  // Z of orbit index k at texel k
// The jump of level j from m is at position k = m + 2^(j-1) - 1: its head at texel k of
// blas, A and B at texels 2 k and 2 k + 1 of blap.
uniform usamplerBuffer blas;
uniform usamplerBuffer blap;
uniform int orbit_len;     // entries of the orbit the texture holds
uniform int orbit_end;     // 0: more to come, 1: the reference escaped there, 2: periodic
uniform int m0;
uniform double n0;         // added to a fresh record's count
uniform int budget;        // iterations per pass and point
#if FPXX_REBASE
const bool rebase = true;
#else
const bool rebase = false;
#endif
#if FPXX_BLA
uniform int bla_levels;    // 0: no table
#endif
uniform dvec2 dz0;         // the scaled reference derivative at m0, for fresh records
uniform double dscale;     // the view radius, times 2^vscale
#if FPXX_SCALED
uniform int vscale;        // exponent of two of the fresh records' scale
#endif
// The uniforms the loop reads, copied once at the top of main. llvmpipe reads a uniform
// inside control flow, where some points may have left, as a gather with bounds checks,
// and the compiler puts the read of a plain copy back where the copy is used: a copy
// that depends on the vertex stays in a register (8% of the pass on kf_1e50).
int orbit_len_g = 0, orbit_end_g = 0, budget_g = 0;
double er2_g = 0.0, dscale_g = 0.0;
#if FPXX_BLA
int bla_levels_g = 0;
#endif
#if FPXX_SCALED
int vscale_g = 0;
#else
const int vscale_g = 0;
#endif
#if FPXX_FRESH
// A slice's first cycle starts every point from its coordinate record, as the init pass
// would have: its records would only be written to be read back here.
uniform double radius;
uniform dvec2 center;
dvec4 cne0 = dvec4(0.0);
#ifdef DE
dvec4 zdz0 = dvec4(0.0);
#else
dvec2 zdz0 = dvec2(0.0);
#endif
double err0 = 0.0;
dvec4 cyc0 = dvec4(0.0);
double cys0 = 0.0;
#else
// Locations every variant shares (fpxx_step_cne0 ...): a dvec4 takes two.
layout(location = 0) in dvec4 cne0;
#ifdef DE
layout(location = 2) in dvec4 zdz0;
#else
layout(location = 2) in dvec2 zdz0;
#endif
layout(location = 4) in double err0;
// With rebasing: the value at the last saved return near 0 and the orbit's derivative
// since; other variants pass it on.
layout(location = 5) in dvec4 cyc0;
layout(location = 7) in double cys0;  // a bound on the orbit's nonlinearity since
#endif
#ifdef DE
out dvec4 zdz;
#else
out dvec2 zdz;
#endif
out dvec4 cne;
out double err;
out dvec4 cyc;
out double cys;

// The larger of the two parts: unlike the squared modulus it does not underflow for the
// tiny differences of deep views.
double cnorm(dvec2 w) { return max(abs(w.x), abs(w.y)); }

const double scale_unit = double(ORBIT_ENTRIES_MAX);  // above every orbit index
// Above every m + s 2^30: a view's scale stays below 2^17 (the centre's precision cap).
const double dz_scale_unit = 131072.0 * scale_unit;
#define FPXX_LEAN_LOOP (FPXX_LEAN && FPXX_BLA && !FPXX_SCALED)
#if FPXX_LEAN_LOOP
// |z|^2 over |Z_m|^2 from which no jump from m holds: every jump's radius is at most the
// single step's, 2 epsilon |Z_m| (a little over, for the roundings of both sides).
const double no_jump2 = double(exp2(float(2 * BLA_EPSILON_LOG2 + 2))) * (1.0 + 1.0 / 1048576.0);
#endif

// Exponent of two of w's larger part (as frexp gives it); very low for 0 so that it
// never decides a scale. Read from the bits: a denormal counts as -1021.
int cexp(dvec2 w) {
  double top = cnorm(w);
  if (top == 0.0) return -1000000;
  int biased = int((unpackDouble2x32(top).y >> 20) & 0x7FFu);
  return max(biased, 1) - 1022;
}

// 2^k for -1022 <= k <= 1023, built from its bits.
double pow2(int k) { return packDouble2x32(uvec2(0u, uint(k + 1023) << 20)); }

// w 2^k by exact multiplications with powers of two, all of k's sign, so that nothing
// rounds before the result does. Three steps reach every k that can leave a finite,
// non-zero result; loops here made the whole step pass several times slower on llvmpipe.
dvec2 scale2(dvec2 w, int k) {
  k = clamp(k, -3066, 3069);
  int k1 = clamp(k, -1022, 1023);
  k -= k1;
  int k2 = clamp(k, -1022, 1023);
  return w * pow2(k1) * pow2(k2) * pow2(k - k2);
}

// How far a record at scale sc comes down for values with exponents tz (z) and td (dz):
// z is kept well inside a double's range, while dz, which may be far larger than z near
// the reference, comes down only as far as it must, lest z lose its digits.
int descent(int tz, int td, int sc) {
  int d = tz > 500 ? tz - 100 : 0;
  // Beyond what z can follow, dz's own scale takes the rest.
  if (td > 960) d = max(d, tz > -1000000 ? min(td - 900, tz + 800) : td - 900);
  return min(d, sc);
}

// M 2^e w 2^-d for a mantissa M near 1: w is brought near 1 too (a tiny one by an exact
// power of two first), so the product keeps its digits far outside a double's range.
dvec2 mul_exp(dvec2 M, int e, dvec2 w, int d) {
  double top = cnorm(w);
  if (top == 0.0) return dvec2(0.0);
  int pre = top < 1.0e-290lf ? 600 : 0;
  w *= pow2(pre);
  int k = cexp(w);
  return scale2(cmul(M, scale2(w, -k)), e + k - pre - d);
}

double scale1(double w, int k) { return scale2(dvec2(w, 0.0), k).x; }

#if FPXX_REBASE
// Returns a record counts at most, kept in e above the orbit index.
const int backs_max = 1 << 22;

// The returns at which a record saves its value: from 2^j on every one for 2^(j-1)
// returns, so that the next one compares with the last (most cycles come back at every
// return), then none for as many, so that a cycle of q returns is seen again once 3q
// have passed.
bool save_at(int r) {
  return r < 4 || (r & (1 << (findMSB(r) - 1))) == 0;
}

// Whether the orbit, back at w after w0 with derivative d = dw/dw0 since, is drawn to an
// attracting cycle: whether g, the map from w0 to w, has an attracting fixed point. Its
// g''/g' is the sum of (dw_k/dw0) / w_k over the iterations since, w0's own included,
// whose size sigma bounds without w0's term; so, with lambda = 1/|w0| + sigma, on the
// disc of radius 1/(8 lambda) around w0 |g''| < 2 lambda |d|. Newton's method for the
// fixed point from w0 then converges (Kantorovich) when y = lambda eta, eta = |w - w0| /
// |1 - d| its first step, is at most |1 - d| / (4 |d|) and 1/16, to a point within
// 2 eta where |g'| < |d| (1 + 3 y). The norms here (the larger part) are within a
// factor of the square root of two of the moduli: a factor of two covers them.
bool attracted(dvec2 w, dvec2 w0, dvec2 d, double sigma) {
  double s = cnorm(w0);
  if (!(s > 0.0)) return false;
  double ad = length(d);
  double g = length(dvec2(1.0, 0.0) - d);
  double y = 2.0 * (1.0 + sigma * s) * length((w - w0) / s) / g;
  return ad < 1.0 && y <= 1.0 / 16.0 && y * ad <= 0.25 * g && ad * (1.0 + 3.0 * y) < 0.999;
}
#endif

#if FPXX_SCALED && defined(DE)
const int dz_unit = 1024;

// The view radius at scale k (dscale is at vscale).
double radius_at(int k) { return k == vscale_g ? dscale_g : scale1(dscale_g, k - vscale_g); }

// dz 2^k, whole units of dz's own scale j taking what would leave it out of range.
dvec2 dz_shift(dvec2 dz, int k, inout int dj) {
  if (cnorm(dz) == 0.0) return dz;
  int x = cexp(dz) + k;
  int t = x > 960 || x < -960 ? int(round(double(-x) / double(dz_unit))) : 0;
  t = clamp(dj + t, -32, 31) - dj;
  dj += t;
  return scale2(dz, k + t * dz_unit);
}

// 2 w 2^-off dz plus the radius, dz at scale sc + 1024 dj: where the product leaves a
// double's range, w and dz are brought near 1 and its exponent goes into the scale.
dvec2 dz_next(dvec2 w, int off, dvec2 dz, int sc, inout int dj) {
  int ew = cexp(w), ed = cexp(dz);
  if (off == 0 && ew > -900 && abs(ew + ed) < 960) {
    dz = 2.0 * cmul(w, dz);
  } else if (cnorm(w) == 0.0 || cnorm(dz) == 0.0) {
    dz = dvec2(0.0);
  } else {
    dz = dz_shift(2.0 * cmul(scale2(w, -ew), scale2(dz, -ed)), ew + ed - off, dj);
  }
  return dz + dvec2(radius_at(sc + dz_unit * dj), 0.0);
}
#endif

dvec2 fetch2(usamplerBuffer t, int k) {
  uvec4 v = texelFetch(t, k);
  return dvec2(packDouble2x32(v.xy), packDouble2x32(v.zw));
}

dvec2 orbit_at(int k) { return fetch2(zdz0s, k); }

#if FPXX_BLA
// Jump entry k's radius mantissa and the exponents of two of R, A and B (within a
// double's range the radius itself); its A and B.
struct jump_head {
  double r;
  int er, ea, eb;
};

jump_head jump_head_at(int k) {
  uvec4 rv = texelFetch(blas, k);
#if FPXX_SCALED
  return jump_head(double(uintBitsToFloat(rv.x)), int(rv.y), int(rv.z), int(rv.w));
#else
  return jump_head(packDouble2x32(rv.xy), 0, int(rv.z), int(rv.w));
#endif
}
dvec2 jump_a(int k) { return fetch2(blap, 2 * k); }
dvec2 jump_b(int k) { return fetch2(blap, 2 * k + 1); }
#endif

// The point's state, carried by main's steps and step_end; main sets it from the record
// (the values here only keep the compiler from taking it for unset).
dvec2 c = dvec2(0.0);   // dc
dvec2 z = dvec2(0.0);   // the difference, at the record's scale
dvec2 cw = dvec2(0.0);  // dc at the record's scale
dvec2 Zm = dvec2(0.0);  // Z at orbit index m
#ifdef DE
dvec2 dz = dvec2(0.0);
#endif
double n = 0.0, e = 0.0;
int m = 0, done = 0;  // orbit index; iterations done in this pass
#if FPXX_SCALED
int sc = 0, dj = 0;
int edc = 0;  // exponent of two of dc
#else
const int sc = 0;
#endif
float error = 0.0;
bool escaped = false, periodic = false;
#if FPXX_BLA
int hint = 0;  // the level of the last jump, or 0 (where the next search starts)
#endif
// The attracting-cycle watches (see main).
bool saved = false;
dvec2 saved_z = dvec2(0.0), saved_Z = dvec2(0.0);
int saved_sc = 0, next_save = 1;
#if FPXX_REBASE
int backs = 0;
dvec2 back_z = dvec2(0.0), dw = dvec2(0.0);
double sigma = 0.0;
#if !FPXX_SCALED
// What a trip adds to sigma, its jump's or its single step's, as one division: llvmpipe
// divides for both on every trip otherwise.
double sigma_num = 0.0, sigma_den = 1.0;
#endif
bool back = false;
#endif

#if FPXX_SCALED
// An entry whose Z is below a double's normal range keeps its exponent apart (both
// exponent fields 0, ORBIT_TINY_BITS): its parts as mantissas of 2^e.
bool orbit_tiny(dvec2 Z) {
  return ((unpackDouble2x32(Z.x).y | unpackDouble2x32(Z.y).y) & 0x7FF00000u) == 0u;
}

dvec2 orbit_tiny_at(dvec2 Z, out int e) {
  uvec2 x = unpackDouble2x32(Z.x), y = unpackDouble2x32(Z.y);
  uint low = (1u << ORBIT_TINY_BITS) - 1u;
  e = -1022 - int((x.x & low) | ((y.x & low) << ORBIT_TINY_BITS));
  // 1.f - 1 is the fraction f exactly.
  double mx = packDouble2x32(uvec2(x.x & ~low, (x.y & 0xFFFFFu) | 0x3FF00000u)) - 1.0;
  double my = packDouble2x32(uvec2(y.x & ~low, (y.y & 0xFFFFFu) | 0x3FF00000u)) - 1.0;
  return dvec2((x.y & 0x80000000u) != 0u ? -mx : mx, (y.y & 0x80000000u) != 0u ? -my : my);
}

// One step from Z = M 2^eZ with every part brought near 1 first, and the record's scale
// raised (up to vscale) as far as the result needs: where Z is below a double's range,
// or the difference would shrink out of it (near a return of Z to 0 it can lose more
// than a double's range in one step).
void step_exact(dvec2 M, int eZ) {
  int ez = cexp(z);
  dvec2 zn = scale2(z, -ez);
  int eM = cexp(M) + eZ;
  int t = max(max(eM + 1 + ez, 2 * ez - sc), edc + sc);
  int u = clamp(-100 - t, 0, vscale_g - sc);
  int td = -1000000;
#ifdef DE
  dvec2 w = scale2(M, eZ) + scale2(z, -sc);
  int off = 0;
  if (cexp(w) < -900 && eM + sc < 900) {
    w = scale2(M, eZ + sc) + z;
    off = sc;
  }
  dz = dz_shift(dz_next(w, off, dz, sc, dj), u, dj);
  td = cexp(dz);
#endif
  z = scale2(2.0 * cmul(M, zn), eZ + ez + u) + scale2(csqr(zn), 2 * ez - sc + u) +
      scale2(c, sc + u - vscale_g);
  sc += u;
  int d = descent(cexp(z), td, sc);
#ifdef DE
  dz = dz_shift(dz, -d, dj);
#endif
  z = scale2(z, -d);
  sc -= d;
  cw = scale2(c, sc - vscale_g);
}
#endif

#if !FPXX_SCALED
// One step within a double's range, z <- 2 Z z + z^2 + dc, and what rides along with it.
void single_step() {
#if FPXX_REBASE
  sigma_num = cnorm(dw);
  sigma_den = cnorm(Zm + z);
  dw = 2.0 * cmul(Zm + z, dw);
#endif
#ifdef DE
  dz = 2.0 * cmul(Zm + z, dz) + dvec2(dscale_g, 0.0);
#endif
  z = 2.0 * cmul(Zm, z) + csqr(z) + cw;
}
#endif

#if FPXX_REBASE
// z, the point's value, goes on from the orbit's start: at a return near 0, where the
// value saved at some returns and the orbit's derivative since tell an attracting cycle.
void rebased() {
  m = 0;
  Zm = dvec2(0.0);
  if (backs > 0 && sc == 0)
    back = cnorm(z - back_z) < 1.0e-8lf * cnorm(back_z) || attracted(z, back_z, dw, sigma);
  backs = min(backs + 1, backs_max);
  if (save_at(backs)) {
    back_z = z;
    dw = dvec2(1.0, 0.0);
    // The step from w0 itself is the map's own term.
    sigma = -1.0 / cnorm(z);
  }
}
#endif

// A point whose difference comes back to a state saved at counts growing by a quarter in
// this pass (or, rebasing, to its value at a return) is on an attracting cycle.
bool on_cycle() {
  // Strict: a difference that has vanished (deep offsets below the smallest double)
  // says nothing about the point.
  bool seen = saved && saved_sc == sc && cnorm(z - saved_z) < 1.0e-8lf * cnorm(saved_z) &&
              cnorm(Zm - saved_Z) <= 1.0e-8lf * cnorm(Zm);
#if FPXX_REBASE
  seen = seen || back;
#endif
  return seen;
}

void watch_cycle() {
  periodic = on_cycle();
  if (done >= next_save) {
    saved = true;
    saved_Z = Zm;
    saved_z = z;
    saved_sc = sc;
    next_save = done + done / 4 + 1;
  }
}

// The tests after a step of l iterations to orbit index m + l, whose Z is Zn: escape,
// glitch, rebasing and attracting cycles. False when the point escaped.
bool step_end(int l, dvec2 Zn) {
#if FPXX_SCALED
  // Out of range at the top scale the difference no longer tells the point from the
  // reference: glitched rather than following it.
  error += cexp(z) < -1000 && cnorm(c) > 0.0 ? 1.0 : 0.0;
#endif
  m += l;
  n += double(l);
  done += l;
  Zm = Zn;
  dvec2 zu = sc == 0 ? z : scale2(z, -sc);
  dvec2 Zz = Zm + zu;
  double Zz2 = cmag2(Zz);
  e = Zz2 - er2_g;
  escaped = !(e <= 0.0);
#if FPXX_SCALED
  // Deep returns of Z underflow the squares: compared scaled up (an entry below a
  // double's range where it is stepped from).
  double gk = cnorm(Zm) < 1.0e-150lf && !orbit_tiny(Zm) ? pow2(600) : 1.0;
  error += cmag2(Zz * gk) < cmag2(Zm * gk) * 1.0e-6lf ? 1.0 : 0.0;
#else
  error += Zz2 < cmag2(Zm) * 1.0e-6lf ? 1.0 : 0.0;
#endif
  if (escaped) {
    z = Zz;
#if FPXX_SCALED && defined(DE)
    if (sc > 0 || dj != 0) dz = scale2(dz, -sc - dz_unit * dj);
#endif
    return false;
  }
#if FPXX_REBASE
  // The orbit starts with Z = 0 when rebasing is on.
  if (Zz2 < cmag2(zu) || (orbit_end_g == 2 && m + 1 >= orbit_len_g)) {
#if FPXX_SCALED
    if (sc == 0) {
      z = Zz;
    } else if (cexp(Zm) + sc < 900) {
      z = scale2(Zm, sc) + z;
    } else {
      // Z itself is far larger than the scaled range: the record leaves it.
      z = Zz;
#ifdef DE
      dz = dz_shift(dz, -sc, dj);
#endif
      sc = 0;
      cw = scale2(c, -vscale_g);
    }
#else
    z = Zz;
#endif
    rebased();
  }
#endif
  watch_cycle();
  return true;
}

void main() {
  bool vertex = gl_VertexID >= 0;
  orbit_len_g = vertex ? orbit_len : 0;
  orbit_end_g = vertex ? orbit_end : 0;
  budget_g = vertex ? budget : 0;
  er2_g = vertex ? er2 : 0.0;
  dscale_g = vertex ? dscale : 0.0;
#if FPXX_BLA
  bla_levels_g = vertex ? bla_levels : 0;
#endif
#if FPXX_SCALED
  vscale_g = vertex ? vscale : 0;
#endif
#if FPXX_FRESH
  {
    dvec2 dc = radius * dvec2(fill_record(gl_VertexID).xy) + center;
    cne0 = dvec4(dc, double(iters), 0.0);
    zdz0 = series_zdz(dc);
  }
#endif
  c = cne0.xy;
  n = cne0.z;
  e = cne0.w;
  z = zdz0.xy;
  bool fresh = e == 0.0;
  m = m0;
#if FPXX_SCALED
  sc = vscale_g;
  dj = 0;
  if (!fresh) {
    double q = -e - 1.0;
    double jq = floor(q / dz_scale_unit);
    q -= jq * dz_scale_unit;
    dj = int(jq) - 32;
    sc = int(floor(q / scale_unit));
    m = int(q - double(sc) * scale_unit);
  }
  cw = sc == vscale_g ? c : scale2(c, sc - vscale_g);
  edc = cexp(c) - vscale_g;
#else
#if FPXX_REBASE
  // Above the orbit index: the returns so far.
  backs = 0;
  if (!fresh) {
    double q = -e - 1.0;
    double b = floor(q / scale_unit);
    m = int(q - b * scale_unit);
    backs = int(b);
  }
#else
  if (!fresh) m = int(-e - 1.0);
#endif
  cw = c;
#endif
#ifdef DE
  dz = fresh ? dz0 + zdz0.zw * dscale_g : zdz0.zw;
#endif
  n += fresh ? n0 : 0.0;
  error = 0.0;
  escaped = !(e <= 0.0) || n < 0.0;
  periodic = false;
  // A point whose difference comes back to what it was where the reference orbit also
  // comes back (the same orbit index, or a reference on an attracting cycle itself),
  // checked against states saved at counts growing by a quarter in this pass, is on an
  // attracting cycle: the point is interior.
  saved = false;
  saved_z = z;
  saved_Z = z;
  saved_sc = sc;
  next_save = 1;
  done = 0;
#if FPXX_REBASE
  // A rebasing point comes back near 0 once a cycle, where the reference orbit has no
  // say: its full value there, saved at some of its returns, and the orbit's derivative
  // since tell an attracting cycle, from pass to pass.
#if FPXX_SCALED
  backs = 0;
#endif
  back_z = cyc0.xy;
  dw = fresh ? dvec2(1.0, 0.0) : cyc0.zw;
  sigma = cys0;
  back = false;
#endif
  Zm = orbit_at(m);
  if (fresh && !escaped) {
    // The value a record starts with is tested as every later one is.
    dvec2 Zz = Zm + (sc == 0 ? z : scale2(z, -sc));
    double Zz2 = cmag2(Zz);
    e = Zz2 - er2_g;
    escaped = !(e <= 0.0);
    error += Zz2 < cmag2(Zm) * 1.0e-6lf ? 1.0 : 0.0;
    if (escaped) z = Zz;
  }
  for (int i = 0; i < FPXX_STEP_ITERS; ++i) {
    if (escaped || periodic || done >= budget_g) break;
#if FPXX_LEAN_LOOP
    // Where no jump can hold (an odd m, or z beyond the radius of every jump from m) a
    // trip is a single step: taken in a lean loop of its own, without the table search,
    // the jump's arithmetic, the rebasing and the saving of states, which llvmpipe runs
    // for every point of a batch whenever one of them needs them. Each step counts as a
    // trip, as below; a step that rebases or saves ends the loop, and the rest of its
    // step_end is taken after it.
    bool ended = false, rest = false;
    for (; i < FPXX_STEP_ITERS; ++i) {
      if (!(m > 0 && m + 1 < orbit_len_g &&
            ((m & 1) != 0 || bla_levels_g == 0 || cmag2(z) >= no_jump2 * cmag2(Zm))))
        break;
      dvec2 Zn = orbit_at(m + 1);
      single_step();
      if (bla_levels_g > 0) hint = -1;
#if FPXX_REBASE
      sigma += sigma_num / sigma_den;
#endif
      m += 1;
      n += 1.0;
      done += 1;
      Zm = Zn;
      dvec2 Zz = Zm + z;
      double Zz2 = cmag2(Zz);
      e = Zz2 - er2_g;
      escaped = !(e <= 0.0);
      error += Zz2 < cmag2(Zm) * 1.0e-6lf ? 1.0 : 0.0;
      if (escaped) {
        z = Zz;
        ended = true;
        break;
      }
#if FPXX_REBASE
      rest = Zz2 < cmag2(z) || (orbit_end_g == 2 && m + 1 >= orbit_len_g);
#endif
      rest = rest || done >= next_save;
      if (rest) break;
      periodic = on_cycle();
      if (periodic || done >= budget_g) {
        ended = true;
        break;
      }
    }
    if (rest) {
      // The rest of the step's step_end: it rebases or saves.
#if FPXX_REBASE
      if (cmag2(Zm + z) < cmag2(z) || (orbit_end_g == 2 && m + 1 >= orbit_len_g)) {
        z = Zm + z;
        rebased();
      }
#endif
      watch_cycle();
      if (periodic || done >= budget_g) ended = true;
      ++i;
    }
    if (ended || i >= FPXX_STEP_ITERS) break;
#endif
    int l = 0;
#if FPXX_BLA
    int best = -1, ea = 0, eb = 0;
    if (bla_levels_g > 0 && m > 0) {
      // The longest jump from m that holds: a longer jump is never valid further out
      // than a shorter one (its radius is the minimum over its halves, and within a
      // double's range the table gives one whose parts overflow radius 0, and every
      // longer one too), so the levels that hold are 1 .. some J. Levels 1 .. top fit
      // m's alignment, the orbit and the budget. The level the last jump had is tried
      // first, and the search climbs from there while levels hold, or comes down until
      // one does: most points jump by much the same length again, and a climb from 1
      // costs every point of a batch as many trips as its longest one takes.
      double az = vscale_g == 0 ? cmag2(z) : cnorm(z) * 1.4142135623730951lf;
      int top = min(min(bla_levels_g, findLSB(m)),
                    min(findMSB(max(orbit_len_g - m - 1, 0)), findMSB(max(budget_g - done, 0))));
      int t = clamp(hint, 1, max(top, 1)), cap = top, dir = 0;
      for (int trip = 0; trip <= BLA_MAX_LEVELS; ++trip) {
        if (t > cap || t < 1) break;
        int k = m + (1 << (t - 1)) - 1;
        jump_head h = jump_head_at(k);
#if FPXX_SCALED
        double r = scale1(h.r, h.er + sc);
#else
        double r = h.r;
#endif
        // Deep down |z|^2 underflows: scaled records compare |z| itself.
        bool holds = vscale_g == 0 ? az < r * r : az < r;
        if (holds) {
          ea = h.ea;
          eb = h.eb;
          best = k;
          l = 1 << t;
        }
        // Up while the levels hold, or down until one does.
        if (dir == 0) dir = holds ? 1 : -1;
        t = holds == (dir > 0) ? t + dir : 0;
        // Here rather than at the top alone: llvmpipe runs a trip in which every point
        // has left at its top in full.
        if (t > cap || t < 1) break;
      }
      hint = findMSB(l);
    }
#endif
    if (l == 0 && m + 1 >= orbit_len_g) {
      if (orbit_end_g == 0) break;  // the orbit goes on in a later pass
      // Past the end of an escaped reference nothing describes the point any more; it
      // starts over from the reference's start when it may, and is glitched.
      error += 1.0;
      z = Zm + (sc == 0 ? z : scale2(z, -sc));
#if FPXX_SCALED
#ifdef DE
      if (sc > 0) dz = dz_shift(dz, -sc, dj);
#endif
      if (sc > 0) {
        sc = 0;
        cw = scale2(c, -vscale_g);
      }
#endif
      if (!rebase) {
        e = 1.0;
        escaped = true;
        break;
      }
      m = 0;
      Zm = dvec2(0.0);
    }
    // The orbit entry the trip ends at, read before its arithmetic so that the read's
    // wait overlaps it.
    dvec2 Zn = orbit_at(m + max(l, 1));
#if FPXX_BLA
#if !FPXX_SCALED
    if (l > 0) {
      // Within a double's range the parts are plain doubles.
      dvec2 A = scale2(jump_a(best), ea);
      dvec2 B = scale2(jump_b(best), eb);
#ifdef DE
      dz = cmul(A, dz) + B * dscale_g;
#endif
#if FPXX_REBASE
      // Within a jump |z| stays below 2 epsilon |Z| at every step it covers.
      sigma_num = double(l) * 4.0 * pow2(BLA_EPSILON_LOG2) * cnorm(dw);
      sigma_den = cnorm(z);
      dw = cmul(A, dw);
#endif
      z = cmul(A, z) + cmul(B, c);
    }
#else
    if (l > 0) {
      dvec2 A = jump_a(best);
      dvec2 B = jump_b(best);
      int ez = ea + cexp(z), ec = eb + edc + sc;
#ifdef DE
      double rw = radius_at(sc + dz_unit * dj);
      int ed = ea + cexp(dz), er = eb + cexp(dvec2(rw, 0.0));
#endif
      // A scaled record comes down as far as the jump's result needs.
      int d = 0;
      if (sc > 0) {
        int td = -1000000;
#ifdef DE
        td = max(ed, er);
#endif
        d = descent(max(ez, ec), td, sc);
      }
      // A result that would leave a double's range downwards raises the scale instead.
      if (max(ez, ec) < -960) d = max(max(ez, ec) + 100, sc - vscale_g);
#ifdef DE
      // What z's descent leaves out of range goes into dz's own scale.
      int x = max(ed, er) - d;
      int t = x > 960 || x < -960 ? int(round(double(-x) / double(dz_unit))) : 0;
      t = clamp(dj + t, -32, 31) - dj;
      dj += t;
      int dd = d - t * dz_unit;
      dz = mul_exp(A, ea, dz, dd) + mul_exp(B, eb, dvec2(rw, 0.0), dd);
#endif
      z = mul_exp(A, ea, z, d) + mul_exp(B, eb + sc - vscale_g, c, d);
      if (d != 0) {
        sc -= d;
        cw = scale2(c, sc - vscale_g);
      }
    }
#endif
#endif
    if (l == 0) {
#if !FPXX_SCALED
      single_step();
#else
#if FPXX_EXACT
      // The state the step starts from, for taking it again exactly.
      dvec2 z1 = z;
      int sc1 = sc;
#ifdef DE
      dvec2 dz1 = dz;
      int dj1 = dj;
#endif
#endif
      if (sc == 0) {
#ifdef DE
        dz = dz_next(Zm + z, 0, dz, 0, dj);
#endif
        z = 2.0 * cmul(Zm, z) + csqr(z) + cw;
      } else {
#ifdef DE
        // Near a return to 0 Z + z may be below a double's range: then it is taken at
        // the record's scale.
        dvec2 w = Zm + scale2(z, -sc);
        int off = 0;
        if (cexp(w) < -900 && cexp(Zm) + sc < 900) {
          w = scale2(Zm, sc) + z;
          off = sc;
        }
        dz = dz_next(w, off, dz, sc, dj);
#endif
        z = 2.0 * cmul(Zm, z) + scale2(csqr(z), -sc) + cw;
        // Grown well into a double's range: come down towards scale 0.
#ifdef DE
        int d = descent(cexp(z), cexp(dz), sc);
#else
        int d = descent(cexp(z), -1000000, sc);
#endif
#ifdef DE
        dz = dz_shift(dz, -d, dj);
#endif
        if (d > 0) {
          z = scale2(z, -d);
          sc -= d;
          cw = scale2(c, sc - vscale_g);
        }
      }
#if FPXX_EXACT
      bool tiny = orbit_tiny(Zm);
      if (tiny || cexp(z) < -960) {
        int eZ = 0;
        dvec2 M = orbit_tiny_at(Zm, eZ);
        if (!tiny) {
          M = Zm;
          eZ = 0;
        }
        z = z1;
        sc = sc1;
#ifdef DE
        dz = dz1;
        dj = dj1;
#endif
        // Arrived at such a Z: its own test of the point's closeness to 0.
        if (tiny) {
          dvec2 Mu = scale2(M, -cexp(M));
          dvec2 zu = scale2(z, -(cexp(M) + eZ + sc));
          error += cmag2(Mu + zu) < cmag2(Mu) * 1.0e-6lf ? 1.0 : 0.0;
        }
        step_exact(M, eZ);
      }
#endif
#endif
      l = 1;
    }
#if FPXX_REBASE && !FPXX_SCALED
    sigma += sigma_num / sigma_den;
#endif
    if (!step_end(l, Zn) || periodic || done >= budget_g) break;
  }
  if (periodic) n = -1.0;
#if FPXX_SCALED
  if (!escaped) e = -1.0 - double(m) - double(sc) * scale_unit - double(dj + 32) * dz_scale_unit;
#elif FPXX_REBASE
  if (!escaped) e = -1.0 - double(m) - double(backs) * scale_unit;
#else
  if (!escaped) e = -1.0 - double(m);
#endif
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  err = err0 + double(error);
#if FPXX_REBASE
  cyc = dvec4(back_z, dw);
  cys = sigma;
#else
  cyc = cyc0;
  cys = cys0;
#endif
}
