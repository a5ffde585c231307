#pragma once
// Series approximation of the perturbation method: three coefficients A, B, C (and
// U, V, W for the derivative) computed once per reference give every pixel's difference
// from the reference orbit after n iterations as A dc + B dc^2 + C dc^3, so the pixels can
// start at iteration n.
//
// This module holds the processor side: the coefficient loop, the choice between the
// init pass, which evaluates the series in double precision as it writes the starting
// records (fpxx_init), and the processor path, with its per-record evaluation on mapped
// buffers.

#include "platform/gl_types.h"
#include <mpfr.h>

#include "perturb/atom.h"

// Complex high-precision value.
using fpxx_complex = mpfr_complex;

struct fpxx_approx {
  int n;                 // skip count: the iteration the pixels start at
  double values[6][2];   // A, B, C, U, V, W as doubles (re, im); U, V, W only with DE
  fpxx_complex p;        // reference point
  fpxx_complex z;        // Z at the accepted iteration
  fpxx_complex a, b, c;  // accepted coefficients
  fpxx_complex u, v, w;
  fpxx_complex z2, a2, b2, c2, u2, v2, w2;  // candidates for the next iteration
  fpxx_complex t1, t2, t3, t4, t5, t6;      // temporaries
  mpfr_t delta4;                            // radius^4, 53 bits
  bool too_deep;  // the view is beyond the range of doubles
  bool unmapped;  // a point buffer could not be mapped: the pass's points are not to be trusted
};

// Doubles per perturbed point record: 9 (72 bytes) with distance estimation, else 7.
int fpxx_approx_record_doubles();

// The high-precision numbers of the record, at 53 bits, and their release.
void fpxx_approx_numbers_begin(fpxx_approx *s);
void fpxx_approx_numbers_end(fpxx_approx *s);

// A candidate iteration is accepted while the cubic term stays negligible (ratio < 1e-40)
// and the reference stays small (|Z'|^2 <= 5); NaN rejects.
bool fpxx_approx_accept(double ratio, double z2);

// Upper bound on the skip count: inside the set the coefficients stay bounded and the
// two tests alone would never end the loop.
constexpr int fpxx_approx_max_skip = 1 << 20;

// Coefficients for a new reference (first slice of a pass): sets n, values, z, a..w at
// the precision of refx, clears too_deep, logs "approx skip: %d". With series_approx false
// n is 0 and A = 1, B = C = U = V = W = 0.
void fpxx_approx_coefficients(fpxx_approx *s, const mpfr_t radius, const mpfr_t refx,
                              const mpfr_t refy, bool series_approx);

// True when every coefficient double in use is a number of magnitude at most 1e144, so
// the init pass can evaluate the series in double precision; false selects the
// processor path.
bool fpxx_approx_fits_doubles(const fpxx_approx *s);

// Z and dZ (= A) at the iteration the records start from, each set to the precision of
// its source.
void fpxx_approx_reference(const fpxx_approx *s, mpfr_t zx, mpfr_t zy, mpfr_t dzx,
                           mpfr_t dzy);

struct fpxx_approx_desc {
  GLuint records;  // the starting records, as the init pass wrote them
  GLuint query;
  int pass;
  const mpfr_t *radius;
  const mpfr_t *refx, *refy;
  bool series_approx;
  bool initial_slice;  // the first slice of a pass: the coefficients are due
};

// The orbit values at the iteration the starting records begin from, at the precision
// of the reference; the caller initialises them.
struct fpxx_approx_start {
  mpfr_ptr zx, zy, dzx, dzy;
};

// The processor side of one slice: on the initial slice of a pass computes the
// coefficients for the reference (later slices reuse those of the first), then writes Z and
// dZ at the starting iteration as fpxx_approx_reference does. Returns true when the
// init pass may evaluate the series (fpxx_approx_fits_doubles), false for the
// processor path. The buffer names and the pass of `d` are not used here.
bool fpxx_approx_prepare(fpxx_approx *s, const fpxx_approx_desc *d,
                         const fpxx_approx_start *start);

// Processor path, on the mapped input records (read at the record stride): on pass 0 a
// first record with dc exactly 0 warns and sets too_deep. Returns whether it did.
bool fpxx_approx_check_depth(fpxx_approx *s, const double *in, GLuint active_count, int pass);

// Processor path: writes active_count starting records into out from the dc of the input
// records, evaluating the series at the reference precision from the high-precision
// coefficients: dc, n, 0, z, dz (with DE), 0, each rounded to the nearest double.
// A record is read before it is written: out may be in itself.
void fpxx_approx_cpu_records(fpxx_approx *s, const double *in, double *out,
                             GLuint active_count);

// The processor path of one slice: the starting records of the active_count init
// records in `records` are evaluated in place from the high-precision coefficients
// (fpxx_approx_cpu_records); a buffer that cannot be mapped sets `unmapped`.
void fpxx_approx_records(fpxx_approx *s, GLuint active_count, const fpxx_approx_desc *d);
