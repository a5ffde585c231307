#include <GL/glew.h>

#include "perturb/fpxx_step.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>

#include "perturb/cancel.h"
#include "perturb/fpxx_approx.h"
#include "platform/logging.h"
#include "platform/shader.h"
#include "shaders.h"
#include "platform/utility.h"

const char *const fpxx_step_varyings[5] = {"cne", "zdz", "err", "cyc", "cys"};

void fpxx_point_attributes(GLint cne0, GLint zdz0, GLint err0, GLint cyc0) {
  GLsizei stride = fpxx_approx_record_doubles() * 8;
  glEnableVertexAttribArray(cne0); D;
  glEnableVertexAttribArray(zdz0); D;
  glEnableVertexAttribArray(err0); D;
  glVertexAttribLPointer(cne0, 4, GL_DOUBLE, stride, (const void *)0); D;
  glVertexAttribLPointer(zdz0, DE ? 4 : 2, GL_DOUBLE, stride, (const void *)32); D;
  glVertexAttribLPointer(err0, 1, GL_DOUBLE, stride, (const void *)(uintptr_t)(DE ? 64 : 48)); D;
  // cyc0 is a dvec4 and then a double, at the next location.
  if (cyc0 >= 0) {
    glEnableVertexAttribArray(cyc0); D;
    glVertexAttribLPointer(cyc0, 4, GL_DOUBLE, stride, (const void *)(uintptr_t)(DE ? 72 : 56)); D;
    glEnableVertexAttribArray(cyc0 + 2); D;
    glVertexAttribLPointer(cyc0 + 2, 1, GL_DOUBLE, stride, (const void *)(uintptr_t)(DE ? 104 : 88)); D;
  }
}

int fpxx_view_scale(const mpfr_t radius) {
  // Down to about 1e-305 the unscaled passes keep pixel offsets in a double's range.
  return mpfr_get_exp(radius) < -1013 ? int(-mpfr_get_exp(radius)) : 0;
}

void fpxx_u2(GLuint o[2], const mpfr_t i) {
  double d = mpfr_get_d(i, MPFR_RNDN);
  uint64_t u;
  std::memcpy(&u, &d, sizeof(u));
  o[0] = GLuint(u & 0xFFFFFFFFu);
  o[1] = GLuint(u >> 32);
}

namespace {

// Relative error of a jump of the bilinear table.
const double fpxx_bla_epsilon = std::ldexp(1.0, bla_epsilon_log2);
// The same below a double's range (only the table uses it there), where orbits run to
// hundreds of thousands of iterations and a pixel near the set magnifies the error its
// difference carries into its last ones beyond what a double holds: there jumps keep to
// about the error of the iterations they replace.
constexpr double fpxx_bla_epsilon_scaled = 0x1p-40;

// Below a double's range, whether the orbit comes back to 0 closer than 2^-700 (entries
// below a double's range included): a step through such a return can take a difference
// out of a double's range at once. Such orbits get the exact steps and the finer table;
// others the plainer and cheaper ones (a difference lost all the same is a glitch).
bool fpxx_orbit_deep(const fpxx_step *s, const double *orbit, int len) {
  if (s->scale == 0) return false;
  for (int k = 1; k < len; ++k)
    if (std::fmax(std::fabs(orbit[2 * k]), std::fabs(orbit[2 * k + 1])) < 0x1p-700) return true;
  return false;
}

double fpxx_bla_epsilon_for(const fpxx_step *s, const double *orbit, int len) {
  return fpxx_orbit_deep(s, orbit, len) ? fpxx_bla_epsilon_scaled : fpxx_bla_epsilon;
}
// Iterations a point may go in one pass with the table: jumps make many cheap.
constexpr int fpxx_bla_budget = 1 << 16;
// Orbits up to this long take the lean variant: measured, it saves up to a fifth of the
// render on views with such orbits (1e-30 spiral: 256 entries, 6.4e-13 seahorse: 999;
// the 1e-100 needle's 91 lose 5%) and would cost 10-30% on longer ones (kf_1e50: 195692,
// kf_5e227: 1139489), whose points mostly jump.
constexpr int fpxx_lean_entries = 1 << 11;

}  // namespace

// The thread that grows the orbit and builds the table for the next length. Its job is
// posted under `lock`; while it has one it alone touches the growing end of the
// fpxx_step, `orbit`, `end` and `table`, and the main thread takes them over only once
// the job is done.
struct fpxx_ahead {
  std::mutex lock;
  std::condition_variable wake;  // to the thread: a job, or quit
  std::condition_variable done;  // to the main thread: the job is done
  std::thread thread;
  bool quit = false;
  bool busy = false;    // a job is posted and not done
  int target = 0;       // the length of the last job posted; fpxx_speculative_job: none
  std::atomic<bool> speculating{false};  // the speculative job may go on
  bool fits = true;     // the last job's orbit fitted in memory
  cancel stop{};        // raised to give the job up (a new reference, the end)
  std::vector<double> orbit;  // the whole orbit as far as computed
  fpxx_orbit_end end = fpxx_orbit_open;
  bla_table table{};    // built for `table_len` entries; its texture is not used
  int table_len = 0;
};

namespace {

// The target of the job that grows the orbit of a reference not chosen yet; it goes on in
// chunks for at most so many entries, a bound for views that end up needing none.
constexpr int fpxx_speculative_job = -1;
constexpr int fpxx_speculative_chunk = 16384;
constexpr int fpxx_speculative_max = 1 << 21;
// The orbit grows on by so many entries at a time while its table builds.
constexpr int fpxx_ahead_chunk = 4096;

void fpxx_ahead_job(fpxx_step *s, fpxx_ahead *a, int target) {
  if (target == fpxx_speculative_job) {
    // The orbit alone, a chunk at a time, until the reference is chosen: the table is
    // built once a length is asked for.
    for (int have = int(a->orbit.size() / 2);
         a->speculating && a->end == fpxx_orbit_open && have < fpxx_speculative_max;
         have = int(a->orbit.size() / 2)) {
      a->fits = fpxx_step_orbit_compute(s, &a->orbit, &a->end, have + fpxx_speculative_chunk,
                                        &a->stop);
      if (!a->fits || cancel_is_raised(&a->stop)) return;
    }
    return;
  }
  a->fits = fpxx_step_orbit_compute(s, &a->orbit, &a->end, target, &a->stop);
  if (!a->fits || cancel_is_raised(&a->stop) || !s->bla) return;
  // The table is for the length asked for, which the passes take, even where the orbit
  // grew further ahead of the choice of reference.
  const int have = std::min(int(a->orbit.size() / 2), target);
  if (a->table_len == have) return;
  // The table builds on a thread of its own while this one grows the orbit on, as far as
  // its store holds without moving what the build reads: the passes ask for more soon.
  const double epsilon = fpxx_bla_epsilon_for(s, a->orbit.data(), have);
  std::atomic<bool> built{false};
  bool table_fits = true;
  auto build = [&] {
    table_fits = bla_build(&a->table, a->orbit.data(), have, s->cmax, -s->scale, epsilon,
                           s->scale == 0, &a->stop);
    built = true;
  };
  std::thread builder;
  try {
    builder = std::thread(build);
  } catch (const std::system_error &) {
    build();  // no thread to be had: here, before the orbit goes on
  }
  const int room = int(std::min(a->orbit.capacity() / 2, size_t(INT32_MAX)));
  for (int grown = int(a->orbit.size() / 2);
       !built && a->end == fpxx_orbit_open && grown + fpxx_ahead_chunk <= room &&
       !cancel_is_raised(&a->stop);
       grown = int(a->orbit.size() / 2)) {
    if (!fpxx_step_orbit_compute(s, &a->orbit, &a->end, grown + fpxx_ahead_chunk, &a->stop))
      break;
  }
  if (builder.joinable()) builder.join();
  // Without the table the passes cannot take the orbit as they were set to.
  if (!table_fits) a->fits = false;
  a->table_len = cancel_is_raised(&a->stop) || !table_fits ? -1 : have;
}

void fpxx_ahead_run(fpxx_step *s, fpxx_ahead *a) {
  std::unique_lock<std::mutex> hold(a->lock);
  for (;;) {
    a->wake.wait(hold, [a] { return a->quit || a->busy; });
    if (a->quit) return;
    const int target = a->target;
    hold.unlock();
    fpxx_ahead_job(s, a, target);
    hold.lock();
    a->busy = false;
    a->done.notify_all();
  }
}

// Posts the job of growing to `target` entries; the thread must be idle.
void fpxx_ahead_post(fpxx_step *s, int target) {
  fpxx_ahead *a = s->ahead;
  std::lock_guard<std::mutex> hold(a->lock);
  if (!a->thread.joinable()) a->thread = std::thread(fpxx_ahead_run, s, a);
  a->target = target;
  a->busy = true;
  a->wake.notify_all();
}

// Waits for the job; false when `stop` gave up waiting first.
bool fpxx_ahead_wait(fpxx_ahead *a, cancel *stop) {
  std::unique_lock<std::mutex> hold(a->lock);
  while (a->busy) {
    a->done.wait_for(hold, std::chrono::duration<double>(cancel_interval));
    if (a->busy && cancel_raised(stop)) return false;
  }
  return true;
}

// Gives up the job, if any, and forgets the orbit: for a new reference.
void fpxx_ahead_reset(fpxx_ahead *a) {
  cancel_raise(&a->stop);
  fpxx_ahead_wait(a, nullptr);
  cancel_reset(&a->stop);
  a->orbit.clear();
  a->end = fpxx_orbit_open;
  a->table_len = 0;
  a->table.len = 0;  // another orbit's jumps are no start for the next table
  a->target = 0;
  a->speculating = false;
}

GLuint fpxx_step_build(int variant) {
  char defines[192];
  const bool fresh = (variant & fpxx_variant_fresh) != 0;
  std::snprintf(defines, sizeof defines,
                "#define FPXX_SCALED %d\n#define FPXX_BLA %d\n#define FPXX_REBASE %d\n"
                "#define FPXX_EXACT %d\n#define FPXX_FRESH %d\n#define FPXX_LEAN %d\n",
                (variant & fpxx_variant_scaled) ? 1 : 0, (variant & fpxx_variant_bla) ? 1 : 0,
                (variant & fpxx_variant_rebase) ? 1 : 0, (variant & fpxx_variant_exact) ? 1 : 0,
                fresh ? 1 : 0, (variant & fpxx_variant_lean) ? 1 : 0);
  // A fresh point starts from its coordinate record and the series as the init pass
  // evaluates them.
  const std::string vert =
      (fresh ? std::string(fill_record) + fpxx_series : std::string()) + fpxx_step_vert;
  return compile_program_tf("fpxx_step", vert.c_str(), nullptr, nullptr, 5, fpxx_step_varyings,
                            defines);
}

// The variant the step passes need for the view.
int fpxx_step_variant_for(const fpxx_step *s) {
  int v = 0;
  if (s->scale > 0) v |= fpxx_variant_scaled;
  if (s->bla) v |= fpxx_variant_bla | fpxx_variant_rebase;
  return v;
}

void uniform_int(GLuint p, const char *name, int v) {
  GLint at = glGetUniformLocation(p, name); D;
  if (at >= 0) {
    glUniform1i(at, v); D;
  }
}

void uniform_double(GLuint p, const char *name, double v) {
  GLint at = glGetUniformLocation(p, name); D;
  if (at >= 0) {
    glUniform1d(at, v); D;
  }
}

// Gives the main context's program every uniform value of the passes as they now stand:
// the variants have different sets.
void fpxx_step_uniforms(const fpxx_step *s) {
  const GLuint p = s->pass->program;
  glUseProgram(p); D;
  uniform_double(p, "er2", s->er2v);
  uniform_int(p, "zdz0s", texture_unit_orbit);
  uniform_int(p, "blas", bla_unit);
  uniform_int(p, "blap", bla_parts_unit);
  uniform_int(p, "orbit_len", s->uploaded);
  uniform_int(p, "orbit_end", int(s->end));
  uniform_int(p, "m0", s->start_m);
  uniform_double(p, "n0", s->start_n);
  uniform_int(p, "budget", s->budget);
  const int levels = s->bla && s->table_len > 0 ? s->table.levels : 0;
  uniform_int(p, "bla_levels", levels);
  GLint at = glGetUniformLocation(p, "dz0"); D;
  if (at >= 0) {
    glUniform2d(at, s->dz0v[0], s->dz0v[1]); D;
  }
  uniform_double(p, "dscale", s->radius);
  uniform_int(p, "vscale", s->scale);
  glUseProgram(0); D;
}

}  // namespace

void fpxx_step_begin(fpxx_step *s, fpxx_step_pass *pass) {
  s->pass = pass;
  s->variant = fpxx_variant_bla | fpxx_variant_rebase;
  s->fresh = false;
  s->budget = fpxx_step_iters;
  glActiveTexture(GL_TEXTURE0 + texture_unit_orbit); D;
  texel_buffer_begin(&s->zdz0t);
  s->max_entries = int(std::min((long long)orbit_entries_max, texel_buffer_max()));
  s->memory_entries = INT_MAX;
  s->lean_entries = fpxx_lean_entries;
  mpfr_inits2(53, s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
              (mpfr_ptr)nullptr);
  s->orbit.clear();
  s->uploaded = 0;
  s->end = fpxx_orbit_open;
  s->reach = 0;
  s->bla = false;
  s->speculated = false;
  s->start_m = 0;
  s->start_n = 0;
  s->pass_budget = fpxx_step_iters;
  s->dz0v[0] = s->dz0v[1] = 0;
  s->radius = s->cmax = 0;
  s->scale = 0;
  s->er2v = 0;
  s->table = bla_table{};
  bla_begin(&s->table);
  s->table_len = 0;
  s->ahead = new fpxx_ahead();
  cancel_begin(&s->ahead->stop, nullptr, nullptr);
  s->stop = nullptr;
}

void fpxx_step_end(fpxx_step *s) {
  if (fpxx_ahead *a = s->ahead) {
    fpxx_ahead_reset(a);
    {
      std::lock_guard<std::mutex> hold(a->lock);
      a->quit = true;
      a->wake.notify_all();
    }
    if (a->thread.joinable()) a->thread.join();
    delete a;
    s->ahead = nullptr;
  }
  texel_buffer_end(&s->zdz0t);
  s->pass = nullptr;
  bla_end(&s->table);
  mpfr_clears(s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
              (mpfr_ptr)nullptr);
  s->orbit.clear();
  s->orbit.shrink_to_fit();
}

void fpxx_step_configure(fpxx_step *s, bool bla, const mpfr_t radius, int height, double cmax) {
  const int scale = fpxx_view_scale(radius);
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_mul_2si(r, radius, scale, MPFR_RNDN);
  const double radius_scaled = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  long e = 0;
  double m = mpfr_get_d_2exp(&e, radius, MPFR_RNDN);
  const double pixel_log2 = std::log2(2.0 / height) + double(e) + std::log2(std::fabs(m));
  // The orbit grown ahead of the choice was grown with these.
  if (s->speculated && bla == s->bla && scale == s->scale && radius_scaled == s->radius &&
      pixel_log2 == s->pixel_log2 && cmax == s->cmax)
    return;
  s->speculated = false;
  // The thread reads these while it grows the orbit: it lets go of the last one first.
  fpxx_ahead_reset(s->ahead);
  s->bla = bla;
  s->scale = scale;
  s->radius = radius_scaled;
  s->pixel_log2 = pixel_log2;
  s->cmax = cmax;
}

namespace {

// The exponent field of a double: 0 for zero and subnormals, 2047 for infinities and NaN.
int biased_exponent(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return int((bits >> 52) & 0x7ff);
}

// ldexp(1.0, n), exactly, without the library call where 2^n is a normal double.
double pow2_of(int n) {
  if (n < -1022 || n > 1023) return std::ldexp(1.0, n);
  const uint64_t bits = uint64_t(n + 1023) << 52;
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// log2 |dZ| of the orbit entry k, carried as a mantissa and an exponent of two so that
// it neither overflows nor underflows; (x, y) is Z of entry k - 1. The orbit's thread
// does this at every entry: the exponent is read from the bits, and a scaling by a
// power of two is a product, rounded once as ldexp rounds it.
void fpxx_step_derivative(fpxx_step *s, double x, double y) {
  double a = 2 * (x * s->dzm[0] - y * s->dzm[1]) + pow2_of(-int(s->dze));
  double b = 2 * (x * s->dzm[1] + y * s->dzm[0]);
  const double top = std::fmax(std::fabs(a), std::fabs(b));
  const int field = biased_exponent(top);
  int e = 0;
  if (field == 0 || field == 2047) {
    std::frexp(top, &e);
    s->dzm[0] = std::ldexp(a, -e);
    s->dzm[1] = std::ldexp(b, -e);
  } else {
    e = field - 1022;
    const double scale = pow2_of(-e);
    s->dzm[0] = a * scale;
    s->dzm[1] = b * scale;
  }
  s->dze += e;
}

// Whether log2 |Z| < lim + log2 |dZ|, for |Z|^2 = z2 and dZ's squared mantissa dz2, as
// the reference's return test reads it. Most entries are far from it either way, and the
// exponents tell so without a logarithm: log2 v lies in [E, E + 1) for v in [2^E, 2^(E+1)).
bool fpxx_orbit_returns(double z2, double lim, double dz2) {
  const int fz = biased_exponent(z2), fd = biased_exponent(dz2);
  if (fz != 0 && fz != 2047 && fd != 0 && fd != 2047 && std::isfinite(lim)) {
    const double lz_low = 0.5 * double(fz - 1023), ld_high = 0.5 * double(fd - 1023 + 1);
    // A whole unit of margin against the rounding of the test itself.
    if (lz_low >= lim + ld_high + 1.0) return false;
  }
  return 0.5 * std::log2(z2) < lim + 0.5 * std::log2(dz2);
}

// Whether a part is below a double's normal range (zero included).
bool fpxx_tiny_part(const mpfr_t v) { return mpfr_zero_p(v) || mpfr_get_exp(v) <= -1022; }

// Z below a double's normal range as the scaled step reads it (orbit_tiny_bits): both
// parts as fixed-point mantissas of 2^e, the larger at least a half, with k = -1022 - e
// split over their low bits; the exponent fields stay 0. Beyond what k holds Z is 0.
void fpxx_tiny_encode(double out[2], const mpfr_t x, const mpfr_t y) {
  constexpr int kbits = orbit_tiny_bits, fbits = 52 - orbit_tiny_bits;
  long e = LONG_MIN;
  for (mpfr_srcptr v : {x, y})
    if (!mpfr_zero_p(v)) e = std::max(e, long(mpfr_get_exp(v)));
  const long k = -1022 - e;
  uint64_t word[2] = {0, 0};
  if (e != LONG_MIN && k < (1L << (2 * kbits))) {
    int part = 0;
    for (mpfr_srcptr v : {x, y}) {
      uint64_t f = 0;
      if (!mpfr_zero_p(v)) {
        long ev = 0;
        double m = mpfr_get_d_2exp(&ev, v, MPFR_RNDN);
        f = std::min(uint64_t(std::llround(std::ldexp(std::fabs(m), int(ev - e) + fbits))),
                     (uint64_t(1) << fbits) - 1);
      }
      const uint64_t half = uint64_t(k >> (part * kbits)) & ((1u << kbits) - 1);
      word[part] = (mpfr_signbit(v) ? uint64_t(1) << 63 : 0) | f << kbits | half;
      ++part;
    }
  }
  std::memcpy(out, word, sizeof word);
}

}  // namespace

bool fpxx_step_orbit_compute(fpxx_step *s, std::vector<double> *orbit, fpxx_orbit_end *end,
                             int len, cancel *stop) {
  len = std::min(len, s->max_entries);
  int have = int(orbit->size() / 2);
  if (*end != fpxx_orbit_open || have >= len) return true;
  if (len > s->memory_entries) return false;
  // Room by doubling: the orbit grows a chunk or a half at a time, and each move to a
  // larger store copies all of it.
  const size_t want = size_t(len) * 2;
  if (orbit->capacity() < want) {
    const size_t room = std::min(std::max(want, 2 * orbit->capacity()), size_t(s->max_entries) * 2);
    try {
      orbit->reserve(room);
    } catch (const std::bad_alloc &) {
      try {
        orbit->reserve(want);
      } catch (const std::bad_alloc &) {
        return false;
      }
    }
  }
  for (int k = have; k < len; ++k) {
    if (k % 64 == 0 && cancel_raised(stop)) return true;
    double x = mpfr_get_d(s->zx, MPFR_RNDN), y = mpfr_get_d(s->zy, MPFR_RNDN);
    // Scaled differences meet returns of Z far below a double's range, where its own
    // size decides theirs: such an entry keeps its exponent.
    if (s->scale > 0 && fpxx_tiny_part(s->zx) && fpxx_tiny_part(s->zy)) {
      double t[2];
      fpxx_tiny_encode(t, s->zx, s->zy);
      x = t[0];
      y = t[1];
    }
    orbit->push_back(x);
    orbit->push_back(y);
    if (!std::isfinite(x) || !std::isfinite(y) || x * x + y * y > s->er2v) {
      *end = fpxx_orbit_escaped;
      return true;
    }
    if (s->bla && s->scale == 0 && k > 0) {
      // Back near 0 far closer than any pixel but the reference's own comes (by a
      // 256th of a pixel, at the orbit's rate of spreading): a nucleus. Every point
      // goes on from the orbit's start there, losing nothing.
      double dz2 = s->dzm[0] * s->dzm[0] + s->dzm[1] * s->dzm[1];
      if (fpxx_orbit_returns(x * x + y * y, s->pixel_log2 - 8 + double(s->dze), dz2)) {
        *end = fpxx_orbit_periodic;
        return true;
      }
    }
    fpxx_step_derivative(s, x, y);
    // Z <- Z^2 + ref
    mpfr_sqr(s->t1, s->zx, MPFR_RNDN);
    mpfr_sqr(s->t2, s->zy, MPFR_RNDN);
    mpfr_mul(s->t3, s->zx, s->zy, MPFR_RNDN);
    mpfr_sub(s->zx, s->t1, s->t2, MPFR_RNDN);
    mpfr_add(s->zx, s->zx, s->cx, MPFR_RNDN);
    mpfr_mul_2ui(s->zy, s->t3, 1, MPFR_RNDN);
    mpfr_add(s->zy, s->zy, s->cy, MPFR_RNDN);
  }
  // The texture cannot hold more: points that get there count as glitched.
  if (len >= s->max_entries) *end = fpxx_orbit_escaped;
  return true;
}

namespace {

// Whether the orbit grown ahead of the choice of reference is the one of (refx, refy) with
// this escape radius.
bool fpxx_step_speculated_for(const fpxx_step *s, double escaperadius2, mpfr_srcptr refx,
                              mpfr_srcptr refy) {
  return s->speculated && escaperadius2 == s->er2v &&
         mpfr_get_prec(refx) == mpfr_get_prec(s->cx) && mpfr_equal_p(refx, s->cx) &&
         mpfr_equal_p(refy, s->cy);
}

// The orbit from its start for the reference (refx, refy): from 0 with the table, else
// from (zx, zy).
void fpxx_step_orbit_begin(fpxx_step *s, double escaperadius2, mpfr_srcptr refx,
                           mpfr_srcptr refy, mpfr_srcptr zx, mpfr_srcptr zy) {
  // The thread must let go of the growing end before it is set anew.
  fpxx_ahead_reset(s->ahead);
  s->orbit.clear();
  s->uploaded = 0;
  s->table_len = 0;
  s->end = fpxx_orbit_open;
  s->er2v = escaperadius2;
  mpfr_prec_t prec = mpfr_get_prec(refx);
  for (mpfr_ptr v : {s->cx, s->cy, s->zx, s->zy, s->t1, s->t2, s->t3}) mpfr_set_prec(v, prec);
  mpfr_set(s->cx, refx, MPFR_RNDN);
  mpfr_set(s->cy, refy, MPFR_RNDN);
  s->dzm[0] = s->dzm[1] = 0;
  s->dze = 0;
  if (s->bla) {
    // Rebasing needs the orbit from its start, Z = 0; fresh records are at index 1.
    mpfr_set_zero(s->zx, 1);
    mpfr_set_zero(s->zy, 1);
  } else {
    mpfr_set(s->zx, zx, MPFR_RNDN);
    mpfr_set(s->zy, zy, MPFR_RNDN);
  }
}

}  // namespace

void fpxx_step_start(fpxx_step *s, const fpxx_step_desc *d) {
  const GLuint vbo = d->points;
  const double escaperadius2 = d->escaperadius2;
  mpfr_srcptr zx = *d->zx, zy = *d->zy, dzx = *d->dzx, dzy = *d->dzy;
  mpfr_srcptr refx = *d->refx, refy = *d->refy;
  const bool initial_slice = d->initial_slice;
  s->start_m = s->bla ? 1 : 0;
  if (initial_slice) {
    const bool grown = s->bla && fpxx_step_speculated_for(s, escaperadius2, refx, refy);
    s->speculated = false;
    // What grew is kept; the first length asked for waits for the chunk in hand.
    s->ahead->speculating = false;
    if (!grown) fpxx_step_orbit_begin(s, escaperadius2, refx, refy, zx, zy);
    mpfr_set_prec(s->dzx, mpfr_get_prec(refx));
    mpfr_set_prec(s->dzy, mpfr_get_prec(refx));
    mpfr_set_prec(s->t4, mpfr_get_prec(refx));
    mpfr_set(s->dzx, dzx, MPFR_RNDN);
    mpfr_set(s->dzy, dzy, MPFR_RNDN);
    // The derivative travels scaled by the radius (and the view's scale): unscaled it
    // overflows deep down.
    mpfr_mul_d(s->t4, dzx, s->radius, MPFR_RNDN);
    s->dz0v[0] = mpfr_get_d(s->t4, MPFR_RNDN);
    mpfr_mul_d(s->t4, dzy, s->radius, MPFR_RNDN);
    s->dz0v[1] = mpfr_get_d(s->t4, MPFR_RNDN);
    // With the table, points are counted from iteration 1 (z = dc); without, from the
    // count the series approximation left.
    s->start_n = s->bla ? 1.0 : 0.0;
    s->pass_budget = s->bla ? fpxx_bla_budget : fpxx_step_iters;
    log_message(LOG_DEBUG, "VBO step: %d -> ?\n", vbo);
    s->budget = s->pass_budget;
    s->variant = fpxx_step_variant_for(s);
    fpxx_step_pass_use(s->pass, s->variant);
    fpxx_step_uniforms(s);
    fpxx_step_pass_start(s->pass, vbo);
  }
  s->reach = s->start_m;
}

namespace {

// The orbit length the passes are given when they first need more than `have` entries:
// the first count they ask for beyond it (each pass asks for its budget more than the
// last, from the start of every slice), or half as many more, whichever is larger.
// Growing by at least half keeps the table rebuilds linear in the orbit's length.
int fpxx_step_next_length(const fpxx_step *s, int have) {
  const long long first = s->start_m + 2LL;
  long long n = have < first ? 1 : (have - first) / s->pass_budget + 1;
  long long need = first + n * s->pass_budget;
  return int(std::min(std::max(need, (long long)have + have / 2), (long long)s->max_entries));
}

// Takes over what the thread grew for `len` entries: the new orbit entries and the table.
// False when there is no memory for them.
bool fpxx_step_take(fpxx_step *s, int len) {
  fpxx_ahead *a = s->ahead;
  const int grown = int(a->orbit.size() / 2);
  const int have = std::min(grown, len);
  try {
    s->orbit.insert(s->orbit.end(), a->orbit.begin() + ptrdiff_t(s->orbit.size()),
                    a->orbit.begin() + 2 * ptrdiff_t(have));
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Past `len` the orbit is not ended yet as far as the passes are concerned.
  s->end = grown <= len ? a->end : fpxx_orbit_open;
  if (!s->bla) return true;
  if (a->table_len != have) {
    if (!bla_build(&a->table, s->orbit.data(), have, s->cmax, -s->scale,
                   fpxx_bla_epsilon_for(s, s->orbit.data(), have), s->scale == 0))
      return false;
    a->table_len = have;
  }
  // The thread grows the same table next: what it built is sent before it goes on.
  bla_upload(&s->table, &a->table);
  return true;
}

}  // namespace

void fpxx_step_speculate(fpxx_step *s, const mpfr_t radius, int height, double cmax,
                         double escaperadius2, const mpfr_t refx, const mpfr_t refy) {
  // The same reference again keeps what grew (the thread only reads it).
  const bool same = fpxx_step_speculated_for(s, escaperadius2, refx, refy);
  fpxx_step_configure(s, true, radius, height, cmax);
  if (same && s->speculated) return;
  fpxx_step_orbit_begin(s, escaperadius2, refx, refy, nullptr, nullptr);
  s->start_m = 1;
  s->pass_budget = fpxx_bla_budget;
  s->ahead->speculating = true;
  fpxx_ahead_post(s, fpxx_speculative_job);
  s->speculated = true;
}

void fpxx_step_speculation_end(fpxx_step *s) {
  if (!s->speculated) return;
  s->speculated = false;
  fpxx_ahead_reset(s->ahead);
}

fpxx_prepared fpxx_step_prepare(fpxx_step *s) {
  long long need = (long long)s->reach + s->pass_budget + 2;
  int have = int(s->orbit.size() / 2);
  if (s->end == fpxx_orbit_open && need > have) {
    const int len = fpxx_step_next_length(s, have);
    fpxx_ahead *a = s->ahead;
    if (!fpxx_ahead_wait(a, s->stop)) return fpxx_prepared_stopped;
    // Normally the job posted ahead was for this length; the first of a reference is not.
    if (a->fits && a->end == fpxx_orbit_open && int(a->orbit.size() / 2) < len) {
      fpxx_ahead_post(s, len);
      if (!fpxx_ahead_wait(a, s->stop)) return fpxx_prepared_stopped;
    }
    if (!a->fits) return fpxx_prepared_no_memory;
    if (!fpxx_step_take(s, len)) return fpxx_prepared_no_memory;
    have = int(s->orbit.size() / 2);
    // The next length grows while the passes use this one.
    if (s->end == fpxx_orbit_open && have < s->max_entries)
      fpxx_ahead_post(s, fpxx_step_next_length(s, have));
  }
  s->reach = int(std::min((long long)s->reach + s->pass_budget, (long long)INT32_MAX / 2));
  if (have != s->uploaded) {
    glActiveTexture(GL_TEXTURE0 + texture_unit_orbit); D;
    glBindTexture(GL_TEXTURE_BUFFER, s->zdz0t.tex); D;
    // Only what is new goes; a buffer that grows loses what it held, so it grows with room.
    long long from = std::min(s->uploaded, have);
    if (have > s->zdz0t.capacity) {
      texel_buffer_reserve(&s->zdz0t, have);
      from = 0;
    }
    texel_buffer_write(&s->zdz0t, from, s->orbit.data() + 2 * from, have - from);
    s->uploaded = have;
    // Points reach a deep return only once it is uploaded: by then their steps are exact.
    if (fpxx_orbit_deep(s, s->orbit.data(), have)) s->variant |= fpxx_variant_exact;
    if (s->bla && s->scale == 0 && s->end != fpxx_orbit_open && have <= s->lean_entries)
      s->variant |= fpxx_variant_lean;
    // Once the orbit is whole nothing needs computing ahead of the points: with the table
    // they may go as far in a pass as their jumps take them.
    if (s->bla && s->end != fpxx_orbit_open) s->budget = 1 << 30;
  }
  if (s->bla && s->table_len != have) {
    s->table_len = have;
    log_message(LOG_DEBUG, "bla: %d orbit entries (end %d), %d levels\n", have, int(s->end),
                s->table.levels);
  }
  fpxx_step_pass_use(s->pass, fpxx_step_variant_in_use(s));
  fpxx_step_uniforms(s);
  return fpxx_prepared_ok;
}

void fpxx_step_do(fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query) {
  if (fpxx_step_prepare(s) != fpxx_prepared_ok) {
    // Without the orbit the points cannot go on: the slice ends with them uncoloured.
    log_message(LOG_ERROR, "out of memory for the reference orbit\n");
    *active_count = 0;
    return;
  }
  GLuint before = *active_count;
  glBindVertexArray(s->pass->vao); D;
  glUseProgram(s->pass->program); D;
  glEnable(GL_RASTERIZER_DISCARD); D;
  *active_count = shader_capture_points(query, vbo, *active_count);
  log_message(LOG_DEBUG, "step active_count: %d -> %d\n", before, *active_count);
  glDisable(GL_RASTERIZER_DISCARD); D;
  glUseProgram(0); D;
  glBindVertexArray(0); D;
  log_message(LOG_DEBUG, "VBO step: ? -> %d\n", vbo);
}

int fpxx_step_variant_in_use(const fpxx_step *s) {
  return s->variant | (s->fresh ? fpxx_variant_fresh : 0);
}

void fpxx_step_pass_begin(fpxx_step_pass *s, bool scaled) {
  for (GLuint &p : s->programs) p = 0;
  // The variants of most renders of that kind are ready before the first: the fresh one
  // of their first cycles, and the one after.
  const int usual = fpxx_variant_bla | fpxx_variant_rebase | (scaled ? fpxx_variant_scaled : 0);
  fpxx_step_pass_use(s, usual | fpxx_variant_fresh);
  fpxx_step_pass_use(s, usual);
  s->cne0 = fpxx_step_cne0;
  s->zdz0 = fpxx_step_zdz0;
  s->err0 = fpxx_step_err0;
  s->cyc0 = fpxx_step_cyc0;
  glGenVertexArrays(1, &s->vao); D;
  glGenVertexArrays(1, &s->vao_fresh); D;
}

void fpxx_step_pass_end(fpxx_step_pass *s) {
  for (GLuint &p : s->programs) {
    if (p) {
      glDeleteProgram(p); D;
    }
    p = 0;
  }
  glDeleteVertexArrays(1, &s->vao); D;
  glDeleteVertexArrays(1, &s->vao_fresh); D;
  s->program = 0;
  s->vao = 0;
  s->vao_fresh = 0;
}

GLuint fpxx_step_pass_use(fpxx_step_pass *s, int variant) {
  if (!s->programs[variant]) s->programs[variant] = fpxx_step_build(variant);
  s->program = s->programs[variant];
  return s->program;
}

void fpxx_step_pass_start(fpxx_step_pass *s, GLuint vbo) {
  glBindVertexArray(s->vao); D;
  glBindBuffer(GL_ARRAY_BUFFER, vbo); D;
  fpxx_point_attributes(s->cne0, s->zdz0, s->err0, s->cyc0);
  glBindBuffer(GL_ARRAY_BUFFER, 0); D;
  glBindVertexArray(0); D;
}

GLuint fpxx_step_pass_vao(const fpxx_step_pass *p, const fpxx_step *s) {
  return s->fresh ? p->vao_fresh : p->vao;
}

void fpxx_step_pass_bind(const fpxx_step *s) {
  // Texture units are each context's own, and a texture that another context made
  // larger is seen as it now is only once bound again.
  glActiveTexture(GL_TEXTURE0 + texture_unit_orbit); D;
  glBindTexture(GL_TEXTURE_BUFFER, s->zdz0t.tex); D;
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  glBindTexture(GL_TEXTURE_BUFFER, s->table.texels.tex); D;
  glActiveTexture(GL_TEXTURE0 + bla_parts_unit); D;
  glBindTexture(GL_TEXTURE_BUFFER, s->table.part_texels.tex); D;
}
