#pragma once
// Perturbation: iterations of every live point's difference from the reference orbit.
// The orbit is computed with MPFR as far as the points may need it and read by the
// shader from an integer texture, bit for bit; with the bilinear table points jump over
// long stretches of it, and start again from its beginning where it no longer serves.

#include <mpfr.h>

#include <vector>

#include "perturb/bla.h"
#include "platform/config.h"
#include "platform/gl_types.h"

struct cancel;
struct fpxx_ahead;

// How the stored reference orbit ends.
enum fpxx_orbit_end {
  fpxx_orbit_open = 0,      // more can be computed
  fpxx_orbit_escaped = 1,   // the reference escaped at the last entry
  fpxx_orbit_periodic = 2,  // the last entry is (nearly) 0: points go on from the start
};

// The step program's variants, each built without the code it does not need: llvmpipe
// runs every branch of the loop body under masks, taken or not.
enum fpxx_step_variant_bits {
  fpxx_variant_scaled = 1,  // differences travel scaled (below a double's range)
  fpxx_variant_bla = 2,     // the bilinear table
  fpxx_variant_rebase = 4,  // rebasing
  fpxx_variant_exact = 8,   // scaled steps taken exactly through deep returns of Z
  fpxx_variant_fresh = 16,  // a slice's first cycle: points start from their coordinates
  fpxx_variant_lean = 32,   // runs of single steps in a loop of their own (short orbits)
};
constexpr int fpxx_step_variants = 64;

// Attribute locations the step program's variants all share.
constexpr GLint fpxx_step_cne0 = 0, fpxx_step_zdz0 = 2, fpxx_step_err0 = 4, fpxx_step_cyc0 = 5;

// The step pass as each context builds it, the main context and the workers alike: every
// one steps its share of the points with the orbit, table and uniform values of the main
// context's fpxx_step, through its build of the variant the view needs.
struct fpxx_step_pass {
  GLuint programs[fpxx_step_variants];  // built on first use; 0 before
  GLuint program;                       // the variant in use
  GLint cne0, zdz0, err0, cyc0;
  GLuint vao;
  // No attributes, for the fresh variants: they read the coordinate records from the
  // fill texture, which the caller binds on texture_unit_fill.
  GLuint vao_fresh;
};

// The orbit and the table of the lengths the passes are to see next grow on a thread of
// their own (fpxx_ahead) while the passes run. The passes see the same lengths in the
// same order as when they grew on demand, so no pixel depends on how far ahead that
// thread is; the main thread waits only when the passes catch up with it.
struct fpxx_step {
  fpxx_step_pass *pass;  // the main context's
  int variant;           // fpxx_step_variant_bits of the view's program
  // The slice's first cycle is still to run: its points start from their coordinate
  // records (fpxx_variant_fresh), with the init pass's uniform values.
  bool fresh;
  int budget;            // iterations per pass and point, as the programs have it
  texel_buffer zdz0t;          // orbit texture, unit texture_unit_orbit
  int max_entries;             // orbit entries the largest buffer texture holds
  int memory_entries;          // orbit entries memory is had for; tests make it small
  int lean_entries;            // orbits up to this long take fpxx_variant_lean; tests change it
  double er2v;                 // squared escape radius
  std::vector<double> orbit;   // Z of every orbit index the passes see: re, im
  int uploaded;                // entries the texture holds
  fpxx_orbit_end end;          // how `orbit` ends
  int reach;                   // no point of the slice is past this orbit index
  bool bla;                    // table and rebasing in use
  int start_m, pass_budget;
  double start_n;
  double dz0v[2];
  double radius, cmax;          // radius and offset bound, both times 2^scale
  int scale;                    // fpxx_view_scale of the view
  double pixel_log2;           // log2 of the pixel spacing
  double dzm[2];               // dZ of the next entry to compute: mantissa (re, im) ...
  long dze;                    // ... and exponent of two
  bla_table table;
  int table_len;               // orbit entries the table was built for
  // The growing end of the orbit: touched only by the ahead thread while it has work
  // (the reference only read).
  mpfr_t cx, cy;               // the reference
  mpfr_t zx, zy;               // Z at the next orbit index to compute
  mpfr_t t1, t2, t3;
  // The main thread's, even while the thread grows the orbit.
  mpfr_t dzx, dzy;
  mpfr_t t4;
  bool speculated;             // the orbit grows for a reference not yet chosen
  fpxx_ahead *ahead;           // the thread and the orbit and table it grows
  cancel *stop;                // asked while the main thread waits for it; may be none
};

extern const char *const fpxx_step_varyings[5];

// The exponent k of the power of two 2^k by which pixel offsets and differences of a view
// of this radius travel scaled so that none underflows a double; 0 for views well within
// a double's range.
int fpxx_view_scale(const mpfr_t radius);

// The orbit and table state and the uniforms of `pass`, the main context's step pass.
void fpxx_step_begin(fpxx_step *s, fpxx_step_pass *pass);
void fpxx_step_end(fpxx_step *s);
// Chooses, for the passes that follow, the bilinear table with rebasing or neither, for a
// view of the given radius and image height whose pixel offsets from the reference are
// at most cmax 2^-fpxx_view_scale(radius).
void fpxx_step_configure(fpxx_step *s, bool bla, const mpfr_t radius, int height, double cmax);
// Configures the table and starts growing the orbit of (refx, refy) from 0 before the
// first reference is chosen: fpxx_step_configure and fpxx_step_start keep what grows
// when they are then called for the same reference and view, and start afresh otherwise;
// so does this, called again.
void fpxx_step_speculate(fpxx_step *s, const mpfr_t radius, int height, double cmax,
                         double escaperadius2, const mpfr_t refx, const mpfr_t refy);
// Gives up the orbit grown ahead of the choice, if any: the render will not use it.
void fpxx_step_speculation_end(fpxx_step *s);
// On the first slice of a pass resets the orbit to start from (zx, zy) for the reference
// (refx, refy); (dzx, dzy) is the reference's derivative where fresh records start. Sets
// the uniforms and binds the source.
struct fpxx_step_desc {
  GLuint points;  // the source records
  double escaperadius2;
  const mpfr_t *zx, *zy, *dzx, *dzy;
  const mpfr_t *refx, *refy;
  bool initial_slice;
};

void fpxx_step_start(fpxx_step *s, const fpxx_step_desc *d);
// Extends the orbit (and table) as far as the pass may need and advances every live
// point; *active_count becomes the number of records written.
void fpxx_step_do(fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Makes the orbit, its texture and the table reach as far as the next pass may need, and
// sets the step program's uniforms for it.
enum fpxx_prepared {
  fpxx_prepared_ok = 0,
  fpxx_prepared_no_memory,  // the orbit does not fit: the points cannot go on
  fpxx_prepared_stopped,    // s->stop gave up the wait; nothing changed, ask again
};
fpxx_prepared fpxx_step_prepare(fpxx_step *s);

// Builds at once the variant that views of the kind (below a double's range or not)
// mostly need; the others come when first used.
void fpxx_step_pass_begin(fpxx_step_pass *s, bool scaled);
void fpxx_step_pass_end(fpxx_step_pass *s);
// Makes the given variant the program in use, building it when first asked for.
GLuint fpxx_step_pass_use(fpxx_step_pass *s, int variant);
// The variant the next cycle runs: the view's, fresh or not.
int fpxx_step_variant_in_use(const fpxx_step *s);
// Reads the point records from `vbo`.
void fpxx_step_pass_start(fpxx_step_pass *s, GLuint vbo);
// The vertex array of the variant the next cycle runs.
GLuint fpxx_step_pass_vao(const fpxx_step_pass *p, const fpxx_step *s);
// Binds the orbit and table textures of `s` in the calling context.
void fpxx_step_pass_bind(const fpxx_step *s);

// Low and high 32-bit words of the double nearest i, the order packDouble2x32 expects.
void fpxx_u2(GLuint o[2], const mpfr_t i);

// Extends `orbit` (re, im a entry; *end how it ends) to `len` entries, or to its end,
// from the growing end of s; false when memory ran out. Stops early, consistent, when
// `stop` says so. Needs no OpenGL.
bool fpxx_step_orbit_compute(fpxx_step *s, std::vector<double> *orbit, fpxx_orbit_end *end,
                             int len, cancel *stop);

// Declares the cne/zdz/err/cyc record of the perturbed passes on the bound vao; a
// location below 0 (an input the program does not read) is left out.
void fpxx_point_attributes(GLint cne0, GLint zdz0, GLint err0, GLint cyc0);
