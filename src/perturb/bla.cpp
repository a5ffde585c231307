#include <GL/glew.h>

#include "perturb/bla.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

#include "perturb/cancel.h"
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
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k)
    pool.emplace_back([&, k] {
      int b = int((long long)n * k / threads), e = int((long long)n * (k + 1) / threads);
      for (int i = b; i < e; ++i) f(i);
    });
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
  t->tex = t->buffer = 0;
  t->capacity = 0;
}

void texel_buffer_reserve(texel_buffer *t, long long count) {
  if (count <= t->capacity) return;
  glBindBuffer(GL_TEXTURE_BUFFER, t->buffer); D;
  glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(count) * 16, nullptr, GL_STATIC_DRAW); D;
  glBindBuffer(GL_TEXTURE_BUFFER, 0); D;
  t->capacity = count;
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
  t->len = 0;
  t->plain = false;
  t->levels = 0;
  t->heads.clear();
  t->parts.clear();
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  texel_buffer_begin(&t->texels);
}

void bla_end(bla_table *t) {
  texel_buffer_end(&t->texels);
  t->heads.clear();
  t->heads.shrink_to_fit();
  t->parts.clear();
  t->parts.shrink_to_fit();
  t->len = 0;
  t->levels = 0;
}

void bla_build(bla_table *t, const double *orbit, int len, double cmax_m, long cmax_e,
               double epsilon, bool plain, cancel *stop) {
  t->len = len;
  t->plain = plain;
  t->levels = 0;
  t->heads.clear();
  t->parts.clear();
  int total = 0;
  for (int j = 1; j <= bla_max_levels && ((len - 1) >> j) > 0; ++j) {
    t->offset[j - 1] = total;
    total += (len - 1) >> j;
    t->levels = j;
  }
  t->heads.resize(size_t(total));
  t->parts.resize(size_t(total));
  if (t->levels == 0) return;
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
  std::vector<jump> below(size_t((len - 1) >> 1)), here;
  parallel_for((len - 1) >> 1, [&](int i) { below[size_t(i)] = merge(single(2 * i), single(2 * i + 1), cmax); });
  for (int j = 1;; ++j) {
    bla_head *heads = t->heads.data() + t->offset[j - 1];
    bla_parts *parts = t->parts.data() + t->offset[j - 1];
    const bla_head *lower = j > 1 ? t->heads.data() + t->offset[j - 2] : nullptr;
    parallel_for(int(below.size()), [&](int i) {
      pack(below[size_t(i)], heads + i, parts + i);
      // Within a double's range the step takes no jump from m beyond one whose parts
      // overflow: the radius says so, and stays monotonic.
      if (plain && (std::max(heads[i].ea, heads[i].eb) > 1023 ||
                    (lower && lower[2 * i].r == 0 && lower[2 * i].er == bla_no_jump))) {
        heads[i].r = 0;
        heads[i].er = bla_no_jump;
      }
    });
    if (j == t->levels || cancel_raised(stop)) break;
    here.resize(size_t((len - 1) >> (j + 1)));
    parallel_for(int(here.size()), [&](int i) {
      here[size_t(i)] = merge(below[2 * size_t(i)], below[2 * size_t(i) + 1], cmax);
    });
    below.swap(here);
  }
  if (!plain) return;
  // The radius as the step would scale it: exact down to a double's normal range.
  parallel_for(int(t->heads.size()), [&](int i) {
    bla_head &h = t->heads[size_t(i)];
    const double r = h.r == 0 || h.er <= -1022 ? 0.0 : std::ldexp(double(h.r), h.er);
    std::memcpy(&h, &r, sizeof r);
  });
}

void bla_get(const bla_table *t, int j, int m, double a[2], double b[2], double *r) {
  const size_t k = size_t(t->offset[j - 1] + (m >> j));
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

void bla_upload(bla_table *t) {
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  glBindTexture(GL_TEXTURE_BUFFER, t->texels.tex); D;
  const long long n = (long long)t->heads.size();
  texel_buffer_reserve(&t->texels, 3 * n);
  texel_buffer_write(&t->texels, 0, t->heads.data(), n);
  texel_buffer_write(&t->texels, n, t->parts.data(), 2 * n);
}
