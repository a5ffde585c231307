/*
 * Turns a reference orbit into a table of precomputed jumps and copies it to an integer texture.
 * bla_build makes level 1 from pairs of single steps and each higher level from the one below, all
 * in one flat array divided by offset. bla_begin makes the texture that bla_upload fills, so it
 * comes first; bla_end releases texture and array.
 */
#include <GL/glew.h>

#include "bla.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "utility.h"

namespace {

// The modulus itself, not its square; hypot keeps the squares from overflowing on the way.
double cabs2(const double *a) { return std::hypot(a[0], a[1]); }

void cmul(double *o, const double *a, const double *b) {
  double x = a[0] * b[0] - a[1] * b[1], y = a[0] * b[1] + a[1] * b[0];
  o[0] = x;
  o[1] = y;
}

// The jump x then y.
bla_entry merge(const bla_entry &x, const bla_entry &y, double cmax) {
  bla_entry z{};
  cmul(z.a, y.a, x.a);
  cmul(z.b, y.a, x.b);
  z.b[0] += y.b[0];
  z.b[1] += y.b[1];
  double ax = cabs2(x.a);
  // The result of x, at most |A| |z| + |B| cmax, must lie inside y.r. With |A| = 2, |B| = 1, cmax
  // = 0.1 and y.r = 0.3 that leaves |z| < (0.3 - 0.1) / 2 = 0.1.
  double ry = (y.r - cabs2(x.b) * cmax) / ax;
  // Not a number (from an overflowed A) must give no jump at all.
  z.r = std::fmin(x.r, ry > 0 ? ry : 0.0);
  if (!(z.r > 0)) z.r = 0;
  return z;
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
      // One thread's end is the next one's start, so [0, n) is covered without overlap; 64 bits
      // because n * k can pass int.
      int b = int((long long)n * k / threads), e = int((long long)n * (k + 1) / threads);
      for (int i = b; i < e; ++i) f(i);
    });
  // The threads use f and n by reference, and bla_build needs a level whole before merging it.
  for (auto &t : pool) t.join();
}

}  // namespace

void bla_begin(bla_table *t) {
  t->levels = 0;
  t->rows = 0;
  t->entries.clear();
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  glGenTextures(1, &t->tex); D;
  glBindTexture(GL_TEXTURE_2D, t->tex); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); D;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); D;
  // With rows at 0 and no texels this just allocates one row.
  bla_texture_upload(t->tex, &t->rows, nullptr, 0);
}

void bla_end(bla_table *t) {
  if (t->tex) {
    glDeleteTextures(1, &t->tex); D;
  }
  t->tex = 0;
  t->entries.clear();
  t->entries.shrink_to_fit();
  t->levels = 0;
}

void bla_build(bla_table *t, const double *orbit, int len, double cmax, double epsilon) {
  t->levels = 0;
  t->entries.clear();
  int total = 0;
  // For len = 10 the levels hold 4, 2 and 1 entries at offsets 0, 4 and 6; a len below 3 gives no
  // level.
  for (int j = 1; j <= bla_max_levels && ((len - 1) >> j) > 0; ++j) {
    t->offset[j - 1] = total;
    total += (len - 1) >> j;
    t->levels = j;
  }
  t->entries.resize(size_t(total));
  if (t->levels == 0) return;
  // Level 1 from pairs of single steps: dropping z^2 against 2 Z z is good to epsilon
  // while |z| < 2 epsilon |Z|.
  auto single = [&](int k) {
    bla_entry s{};
    s.a[0] = 2 * orbit[2 * k];
    s.a[1] = 2 * orbit[2 * k + 1];
    s.b[0] = 1;
    s.r = 2 * epsilon * cabs2(&orbit[2 * k]);
    return s;
  };
  bla_entry *level = t->entries.data();
  parallel_for((len - 1) >> 1, [&](int i) { level[i] = merge(single(2 * i), single(2 * i + 1), cmax); });
  for (int j = 2; j <= t->levels; ++j) {
    const bla_entry *below = t->entries.data() + t->offset[j - 2];
    bla_entry *here = t->entries.data() + t->offset[j - 1];
    // Entry i starts at iteration i * 2^j, so its halves are 2i and 2i + 1 below.
    parallel_for((len - 1) >> j, [&](int i) { here[i] = merge(below[2 * i], below[2 * i + 1], cmax); });
  }
}

void bla_texture_upload(GLuint tex, int *rows, const double *texels, long long count) {
  int need = int(std::max(1LL, (count + bla_width - 1) / bla_width));
  glBindTexture(GL_TEXTURE_2D, tex); D;
  if (need > *rows) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, bla_width, need, 0, GL_RGBA_INTEGER,
                 GL_UNSIGNED_INT, nullptr); D;
    *rows = need;
  }
  if (count <= 0) return;
  // Little-endian doubles are the low then the high word, as packDouble2x32 takes them.
  long long full = count / bla_width;
  if (full > 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bla_width, GLsizei(full), GL_RGBA_INTEGER,
                    GL_UNSIGNED_INT, texels); D;
  }
  // Of 10000 texels two full rows take 8192; the last 1808 go separately, so nothing past the end
  // of texels is read.
  int rest = int(count - full * bla_width);
  if (rest > 0) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLsizei(full), rest, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                    texels + 2 * full * bla_width); D;
  }
}

void bla_upload(bla_table *t) {
  glActiveTexture(GL_TEXTURE0 + bla_unit); D;
  bla_texture_upload(t->tex, &t->rows, reinterpret_cast<const double *>(t->entries.data()),
                     3LL * (long long)t->entries.size());
}
