#include <GL/glew.h>

#include "perturb/bla.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "perturb/cancel.h"
#include "platform/vram.h"
#include "platform/utility.h"

namespace {

// A number as a double mantissa and an exponent of two, for the table's parts that
// leave a double's range in deep views. Zero has m = 0.
constexpr long fx_zero_e = -(1L << 40);
struct fx {
  double m;
  long e;
};
struct cfx {
  double x, y;
  long e;
};

fx fx_make(double m, long e) {
  if (m == 0 || !std::isfinite(m)) return {0, fx_zero_e};
  int k = 0;
  m = std::frexp(m, &k);
  return {m, e + k};
}

cfx cfx_make(double x, double y, long e) {
  double top = std::fmax(std::fabs(x), std::fabs(y));
  if (top == 0 || !std::isfinite(top)) return {0, 0, fx_zero_e};
  int k = 0;
  std::frexp(top, &k);
  return {std::ldexp(x, -k), std::ldexp(y, -k), e + k};
}

// 2^d for exponent differences that may be far out of range.
double fx_scale(double m, long d) { return std::ldexp(m, int(std::clamp(d, -4000L, 4000L))); }

cfx cfx_mul(const cfx &a, const cfx &b) {
  return cfx_make(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x, a.e + b.e);
}

cfx cfx_add(const cfx &a, const cfx &b) {
  long e = std::max(a.e, b.e);
  return cfx_make(fx_scale(a.x, a.e - e) + fx_scale(b.x, b.e - e),
                  fx_scale(a.y, a.e - e) + fx_scale(b.y, b.e - e), e);
}

fx cfx_abs(const cfx &a) { return fx_make(std::hypot(a.x, a.y), a.e); }
fx fx_mul(const fx &a, const fx &b) { return fx_make(a.m * b.m, a.e + b.e); }

// a - b, or 0 where that is not positive.
fx fx_sub_pos(const fx &a, const fx &b) {
  long e = std::max(a.e, b.e);
  double d = fx_scale(a.m, a.e - e) - fx_scale(b.m, b.e - e);
  return d > 0 ? fx_make(d, e) : fx{0, fx_zero_e};
}

// a / b, 0 for b = 0.
fx fx_div(const fx &a, const fx &b) {
  if (b.m == 0) return {0, fx_zero_e};
  return fx_make(a.m / b.m, a.e - b.e);
}

bool fx_less(const fx &a, const fx &b) {
  if (a.m == 0 || b.m == 0) return b.m > 0;
  return a.e < b.e || (a.e == b.e && a.m < b.m);
}

struct jump {
  cfx a, b;
  fx r;
};

// The jump x then y.
jump merge(const jump &x, const jump &y, const fx &cmax) {
  jump z;
  z.a = cfx_mul(y.a, x.a);
  z.b = cfx_add(cfx_mul(y.a, x.b), y.b);
  fx ry = fx_div(fx_sub_pos(y.r, fx_mul(cfx_abs(x.b), cmax)), cfx_abs(x.a));
  z.r = fx_less(ry, x.r) ? ry : x.r;
  return z;
}

int32_t clamp_exponent(long e) { return int32_t(std::clamp(e, -(1L << 30), 1L << 30)); }

// The radius exponent of a jump that a plain step must not take, nor any longer one from
// its m: below every clamped exponent, so that only such jumps have it.
constexpr int32_t bla_no_jump = -(1 << 30) - 1;

void pack(const jump &j, bla_head *h, bla_parts *o) {
  o->a[0] = j.a.x;
  o->a[1] = j.a.y;
  h->ea = clamp_exponent(j.a.e);
  o->b[0] = j.b.x;
  o->b[1] = j.b.y;
  h->eb = clamp_exponent(j.b.e);
  // A radius rounded down: the float must not claim more than the table allows.
  h->r = std::nextafter(float(j.r.m), 0.0f);
  h->er = j.r.m > 0 ? clamp_exponent(j.r.e) : 0;
}

// Runs f(i) for i in [0, n), split over the cores when there is enough work to pay.
template <typename F> void parallel_for(int n, F f) {
  unsigned threads = std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
  if (n < 1 << 15 || threads == 1) {
    for (int i = 0; i < n; ++i) f(i);
    return;
  }
  auto range = [&](unsigned k) {
    int b = int((long long)n * k / threads), e = int((long long)n * (k + 1) / threads);
    for (int i = b; i < e; ++i) f(i);
  };
  std::vector<std::thread> pool;
  unsigned k = 0;
  try {
    for (; k < threads; ++k) pool.emplace_back(range, k);
  } catch (const std::system_error &) {
    // No more threads to be had: this one does the ranges left.
    for (; k < threads; ++k) range(k);
  }
  for (auto &t : pool) t.join();
}

}  // namespace

void texel_buffer_begin(texel_buffer *t) {
  glGenBuffers(1, &t->buffer); D;
  glBindBuffer(GL_TEXTURE_BUFFER, t->buffer); D;
  // A buffer texture needs a data store to be complete.
  glBufferData(GL_TEXTURE_BUFFER, 16, nullptr, GL_STATIC_DRAW); D;
  glBindBuffer(GL_TEXTURE_BUFFER, 0); D;
  t->capacity = 1;
  glGenTextures(1, &t->tex); D;
  glBindTexture(GL_TEXTURE_BUFFER, t->tex); D;
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, t->buffer); D;
}

void texel_buffer_end(texel_buffer *t) {
  if (t->tex) {
    glDeleteTextures(1, &t->tex); D;
  }
  if (t->buffer) {
    glDeleteBuffers(1, &t->buffer); D;
  }
  buffer_store_end(&t->store);
  t->tex = t->buffer = 0;
  t->capacity = 0;
}

void texel_buffer_reserve(texel_buffer *t, long long count) {
  if (count <= t->capacity) return;
  // A driver's new store is cleared (or its pages made) on this thread, and the orbit
  // and table grow by half and more at a time while the passes wait for them: a mapping
  // is made once for all, elsewhere a store grows to twice what is asked. Under a limit
  // of address space (ulimit -v) such mappings would take what the driver and the
  // threads still need: there too the store grows.
  const long long most = texel_buffer_max();
  bool made = false;
  if (buffer_store_maps() && count < most && vram_address_space_left() < 0) {
    made = buffer_store_set(&t->store, t->buffer, GLsizeiptr(most) * 16) && t->store.data;
    if (made) t->capacity = most;
  }
  if (!made) {
    const long long room = std::max(count, std::min(2 * count, most));
    if (!buffer_store_set(&t->store, t->buffer, GLsizeiptr(room) * 16)) {
      // Without memory for the room, what was asked for alone.
      buffer_store_set(&t->store, t->buffer, GLsizeiptr(count) * 16);
      t->capacity = count;
    } else {
      t->capacity = room;
    }
  }
  // The texture takes the new data store.
  glBindTexture(GL_TEXTURE_BUFFER, t->tex); D;
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, t->buffer); D;
}

void texel_buffer_write(texel_buffer *t, long long at, const void *texels, long long count) {
  if (count <= 0) return;
  // Little-endian doubles are the low then the high word, as packDouble2x32 takes them.
  glBindBuffer(GL_TEXTURE_BUFFER, t->buffer); D;
  glBufferSubData(GL_TEXTURE_BUFFER, GLintptr(at) * 16, GLsizeiptr(count) * 16, texels); D;
  glBindBuffer(GL_TEXTURE_BUFFER, 0); D;
}

long long texel_buffer_max() {
  GLint n = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &n); D;
  return std::max(1, n);
}

void bla_begin(bla_table *t) {
  *t = bla_table{};
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  texel_buffer_begin(&t->texels);
  glActiveTexture(GL_TEXTURE0 + bla_parts_unit); D;
  texel_buffer_begin(&t->part_texels);
}

void bla_end(bla_table *t) {
  texel_buffer_end(&t->texels);
  texel_buffer_end(&t->part_texels);
  t->heads.clear();
  t->heads.shrink_to_fit();
  t->parts.clear();
  t->parts.shrink_to_fit();
  t->tails.clear();
  t->len = 0;
  t->levels = 0;
}

namespace {

bla_tail tail_of(const jump &j, bool no_jump) {
  return {j.a.x, j.a.y, j.b.x, j.b.y, j.r.m, j.a.e, j.b.e, j.r.e, no_jump};
}

jump jump_of(const bla_tail &t) { return {{t.ax, t.ay, t.ae}, {t.bx, t.by, t.be}, {t.r, t.re}}; }

void bla_build_levels(bla_table *t, const double *orbit, int len, double cmax_m, long cmax_e,
                      double epsilon, bool plain, cancel *stop) {
  const bool extend = t->len > 1 && len >= t->len && t->plain == plain &&
                      t->epsilon == epsilon && t->cmax_m == cmax_m && t->cmax_e == cmax_e &&
                      int(t->tails.size()) == t->levels;
  const int len0 = extend ? t->len : 0;
  if (!extend) {
    t->tails.clear();
    t->dirty_from = 0;
  }
  t->plain = plain;
  t->epsilon = epsilon;
  t->cmax_m = cmax_m;
  t->cmax_e = cmax_e;
  int levels = 0;
  for (int j = 1; j <= bla_max_levels && ((len - 1) >> j) > 0; ++j) levels = j;
  t->heads.resize(size_t(std::max(len - 1, 0)));
  t->parts.resize(t->heads.size());
  t->len = len;
  t->levels = levels;
  if (levels == 0) return;
  const fx cmax = fx_make(cmax_m, cmax_e);
  // Level 1 from pairs of single steps: dropping z^2 against 2 Z z is good to epsilon
  // while |z| < 2 epsilon |Z|. An entry that is not a number (the escaped end) allows no
  // jump.
  auto single = [&](int k) {
    double x = orbit[2 * k], y = orbit[2 * k + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) return jump{{0, 0, fx_zero_e}, {0, 0, fx_zero_e}, {0, fx_zero_e}};
    // Below a double's normal range the entry is not the double it reads as (the scaled
    // step keeps its exponent apart): no jump takes it.
    if (std::fmax(std::fabs(x), std::fabs(y)) < DBL_MIN)
      return jump{cfx_make(2 * x, 2 * y, 0), cfx_make(1, 0, 0), {0, fx_zero_e}};
    return jump{cfx_make(2 * x, 2 * y, 0), cfx_make(1, 0, 0),
                fx_make(2 * epsilon * std::hypot(x, y), 0)};
  };
  // Each level's jumps from `base` on: the new ones, and before them the last one built
  // before, which the next level's first new jump may take as its first half.
  std::vector<jump> below, here;
  std::vector<char> below_no, here_no;
  int below_base = 0;
  t->tails.resize(size_t(levels));
  for (int j = 1; j <= levels; ++j) {
    const int n = (len - 1) >> j;
    const int lo = len0 > 0 ? (len0 - 1) >> j : 0;
    const int base = lo > 0 ? lo - 1 : 0;
    here.resize(size_t(n - base));
    here_no.resize(here.size());
    if (lo > 0) {
      here[0] = jump_of(t->tails[size_t(j - 1)]);
      here_no[0] = t->tails[size_t(j - 1)].no_jump;
    }
    const long long step = 1LL << j;
    parallel_for(n - lo, [&](int k) {
      const int i = lo + k;
      const size_t at = size_t(i - base);
      here[at] = j == 1 ? merge(single(2 * i), single(2 * i + 1), cmax)
                        : merge(below[size_t(2 * i - below_base)],
                                below[size_t(2 * i + 1 - below_base)], cmax);
      bla_head &h = t->heads[size_t(bla_position(j, i * step))];
      pack(here[at], &h, &t->parts[size_t(bla_position(j, i * step))]);
      // Within a double's range the step takes no jump from m beyond one whose parts
      // overflow: the radius says so, and stays monotonic.
      const bool no = plain && (std::max(h.ea, h.eb) > 1023 ||
                                (j > 1 && below_no[size_t(2 * i - below_base)]));
      here_no[at] = no;
      if (no) {
        h.r = 0;
        h.er = bla_no_jump;
      }
      if (plain) {
        // The radius as the step would scale it: exact down to a double's normal range.
        const double r = h.r == 0 || h.er <= -1022 ? 0.0 : std::ldexp(double(h.r), h.er);
        std::memcpy(&h, &r, sizeof r);
      }
    });
    if (n > lo) t->dirty_from = std::min(t->dirty_from, bla_position(j, lo * step));
    t->tails[size_t(j - 1)] = tail_of(here.back(), here_no.back());
    if (cancel_raised(stop)) {
      t->len = 0;
      t->tails.clear();
      return;
    }
    below.swap(here);
    below_no.swap(here_no);
    below_base = base;
  }
}

}  // namespace

bool bla_build(bla_table *t, const double *orbit, int len, double cmax_m, long cmax_e,
               double epsilon, bool plain, cancel *stop) {
  try {
    bla_build_levels(t, orbit, len, cmax_m, cmax_e, epsilon, plain, stop);
    return true;
  } catch (const std::bad_alloc &) {
    // Under a limit of memory or address space: no table, and the next build from nothing.
    t->heads = {};
    t->parts = {};
    t->tails = {};
    t->len = 0;
    t->levels = 0;
    t->dirty_from = 0;
    return false;
  }
}

void bla_get(const bla_table *t, int j, int m, double a[2], double b[2], double *r) {
  const size_t k = size_t(bla_position(j, m));
  const bla_head &h = t->heads[k];
  const bla_parts &o = t->parts[k];
  *r = bla_head_radius(t, h);
  a[0] = std::ldexp(o.a[0], h.ea);
  a[1] = std::ldexp(o.a[1], h.ea);
  b[0] = std::ldexp(o.b[0], h.eb);
  b[1] = std::ldexp(o.b[1], h.eb);
}

double bla_head_radius(const bla_table *t, const bla_head &h) {
  double r = 0;
  if (t->plain)
    std::memcpy(&r, &h, sizeof r);
  else
    r = std::ldexp(double(h.r), h.er);
  return r;
}

void bla_upload(bla_table *to, bla_table *from) {
  const long long n = (long long)from->heads.size();
  // A buffer that grows loses what it held.
  bool all = from->dirty_from <= 0;
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  glBindTexture(GL_TEXTURE_BUFFER, to->texels.tex); D;
  if (n > to->texels.capacity) {
    texel_buffer_reserve(&to->texels, n);
    all = true;
  }
  glActiveTexture(GL_TEXTURE0 + bla_parts_unit); D;
  glBindTexture(GL_TEXTURE_BUFFER, to->part_texels.tex); D;
  if (2 * n > to->part_texels.capacity) {
    texel_buffer_reserve(&to->part_texels, 2 * n);
    all = true;
  }
  const long long at = all ? 0 : std::min(from->dirty_from, n);
  texel_buffer_write(&to->texels, at, from->heads.data() + at, n - at);
  texel_buffer_write(&to->part_texels, 2 * at, from->parts.data() + at, 2 * (n - at));
  from->dirty_from = LLONG_MAX;
  to->len = from->len;
  to->plain = from->plain;
  to->levels = from->levels;
}
