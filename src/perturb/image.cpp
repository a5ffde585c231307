#include "perturb/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <GL/glew.h>

#include "platform/gl_types.h"
#include "platform/logging.h"
#include "platform/utility.h"

namespace {

// The last whole read-back, kept for the next: a fresh buffer would be zeroed and
// faulted in anew every time. Only the thread holding the main context reads back.
std::vector<float> ida_buffer;

void read_ida_into(float *ida) {
  glActiveTexture(GL_TEXTURE0 + texture_unit_ida); D;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); D;
  glPixelStorei(GL_PACK_ALIGNMENT, 4); D;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, ida); D;
}

// The ida texture in the kept buffer; none when memory runs out.
const float *read_ida(int width, int height) {
  const size_t floats = size_t(width) * size_t(height) * 4;
  if (ida_buffer.size() != floats) {
    // A new size gets a buffer of its own, the old one freed first: a large image's
    // buffer is neither held by later smaller ones nor kept beside its successor.
    std::vector<float>().swap(ida_buffer);
    try {
      ida_buffer.resize(floats);
    } catch (const std::bad_alloc &) {
      log_message(LOG_ERROR, "out of memory reading back the %d x %d image\n", width, height);
      return nullptr;
    }
  }
  read_ida_into(ida_buffer.data());
  return ida_buffer.data();
}

}  // namespace

std::vector<float> image_read_ida(int width, int height) {
  std::vector<float> ida;
  try {
    ida.resize(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc &) {
    log_message(LOG_ERROR, "out of memory reading back the %d x %d image\n", width, height);
    return {};
  }
  read_ida_into(ida.data());
  return ida;
}

float *image_get_glitched(int width, int height) {
  float *glitched = new (std::nothrow) float[size_t(width) * size_t(height)];
  if (glitched && !image_read_glitched(glitched, width, height)) {
    delete[] glitched;
    return nullptr;
  }
  return glitched;
}

namespace {

// Calls band(texels, rows) for the ida texture's rows from the bottom up, a few at a
// time: figures over the whole image need no copy of it all, which at 4K would be
// another 130 MB. False when the texture cannot be read that way.
template <typename band_fn>
bool read_ida_bands(int width, int height, const band_fn &band) {
  GLint tex = 0, read_fbo = 0;
  glActiveTexture(GL_TEXTURE0 + texture_unit_ida); D;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex); D;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo); D;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo); D;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo); D;
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(tex),
                         0); D;
  glReadBuffer(GL_COLOR_ATTACHMENT0); D;
  bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  const int rows = std::max(1, std::min(height, (1 << 16) / std::max(1, width)));
  std::vector<float> texels;
  try {
    if (ok) texels.resize(size_t(width) * size_t(rows) * 4);
  } catch (const std::bad_alloc &) {
    ok = false;  // and the whole image will not fit either
  }
  if (ok) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); D;
    glPixelStorei(GL_PACK_ALIGNMENT, 4); D;
    for (int y = 0; y < height; y += rows) {
      const int n = std::min(rows, height - y);
      glReadPixels(0, y, width, n, GL_RGBA, GL_FLOAT, texels.data()); D;
      band(texels.data(), size_t(width) * size_t(n));
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo)); D;
  glDeleteFramebuffers(1, &fbo); D;
  return ok;
}

}  // namespace

bool image_read_glitched(float *glitched, int width, int height) {
  // The core profile has no alpha-only read-back format: all four channels are read, a
  // band of rows at a time, bottom up, into the rows of `glitched` from the top down.
  int y = 0;  // the texture's row, from the bottom
  auto band = [&](const float *ida, size_t n) {
    for (size_t r = 0; r < n / size_t(width); ++r, ++y) {
      const float *in = ida + r * size_t(width) * 4 + 3;
      float *out = glitched + size_t(height - 1 - y) * size_t(width);
      for (int x = 0; x < width; ++x) out[x] = in[4 * x];
    }
  };
  if (read_ida_bands(width, height, band)) return true;
  // Read whole, the image is one band, its rows from the bottom up too.
  const float *ida = read_ida(width, height);
  if (!ida) return false;
  band(ida, size_t(width) * size_t(height));
  return true;
}

result_t image_result(int width, int height, double *iterations, double *exterior,
                      double *interior, double *glitch, bool *unread) {
  *iterations = *exterior = *interior = *glitch = 0;
  if (unread) *unread = false;
  // Integer counts: a double added to per pixel is a dependency chain.
  float most = 0;
  size_t escaped = 0, inside = 0, glitched = 0;
  auto count = [&](const float *ida, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      float i = ida[4 * k + 0], g = ida[4 * k + 3];
      most = std::max(most, std::fabs(i));
      escaped += i > 0;
      inside += i <= 0;
      glitched += g != 0;  // a NaN compares unequal too
    }
  };
  if (!read_ida_bands(width, height, count)) {
    const float *ida = read_ida(width, height);
    if (!ida) {
      if (unread) *unread = true;
      return result_ok;
    }
    count(ida, size_t(width) * size_t(height));
  }
  *iterations = most;
  double scale = 100.0 / (double(width) * double(height));
  *exterior = double(escaped) * scale;
  *interior = double(inside) * scale;
  *glitch = double(glitched) * scale;
  return *glitch >= 0.02 ? result_glitch : result_ok;
}

double image_escaped_iterations(int width, int height) {
  const float *ida = read_ida(width, height);
  if (!ida) return 0;
  double sum = 0;
  for (size_t k = 0; k < size_t(width) * size_t(height); ++k)
    if (ida[4 * k] > 0) sum += ida[4 * k];
  return sum;
}

// --- blob labelling on a glitch image held in processor memory ---

namespace {

bool glitched_value(float g) { return g != 0.0f; }  // true for NaN too

// Whether a glitched pixel of value g joins its glitched-or-not neighbour of value h.
bool belongs(blob_strategy strategy, float g, float h) {
  return strategy == blob_boolean ? glitched_value(h) : g == h;
}

bool blob_before(blob_strategy strategy, const blob &a, const blob &b) {
  if (strategy == blob_boolean) return cmp_blob_count_desc(a, b) < 0;
  // NaN compares as neither above nor below anything; keep such blobs at the end so
  // the order stays a strict weak ordering
  if (std::isnan(a.error)) return false;
  if (std::isnan(b.error)) return true;
  return cmp_blob_error_desc(a, b) < 0;
}

}  // namespace

std::unique_ptr<blob[]> find_blobs0(int *blob_count, int width, int height,
                                    const float *glitched, blob_strategy strategy, int i0,
                                    int i1, int j0, int j1) {
  if (!(0 <= i0 && i0 <= i1 && i1 <= width && 0 <= j0 && j0 <= j1 && j1 <= height)) {
    std::fprintf(stderr, "%s:%d: %s: region %d..%d x %d..%d outside %d x %d\n", __FILE__,
                 __LINE__, __func__, i0, i1, j0, j1, width, height);
    std::abort();
  }
  *blob_count = 0;
  const int W = i1 - i0, H = j1 - j0;
  const long N = long(W) * H;
  if (N == 0) return nullptr;
  // Only the glitched pixels' nodes, labels and slots are written and read: left
  // unwritten, the others cost no memory, which for a few glitched pixels of a large
  // image is most of the work.
  std::unique_ptr<uf[]> nodes(new (std::nothrow) uf[N]);
  std::unique_ptr<label[]> labels(new (std::nothrow) label[N]);
  if (!nodes || !labels) {
    log_message(LOG_ERROR, "find_blobs: out of memory for %d x %d pixels\n", W, H);
    *blob_count = -1;
    return nullptr;
  }
  ufs u{W, H, nodes.get(), labels.get()};
  // Calls f(k) for the glitched pixels of the region in raster order.
  auto each_glitched = [&](auto f) {
    for (int y = j0; y < j1; ++y) {
      const float *row = glitched + long(y) * width;
      for (int x = i0; x < i1; ++x)
        if (glitched_value(row[x])) f(long(y - j0) * W + (x - i0));
    }
  };
  int next_label = 1;
  for (int y = j0; y < j1; ++y) {
    const float *row = glitched + long(y) * width;
    for (int x = i0; x < i1; ++x) {
      float g = row[x];
      if (!glitched_value(g)) continue;
      int k = (y - j0) * W + (x - i0);
      bool left = x > i0 && belongs(strategy, g, row[x - 1]);
      bool up = y > j0 && belongs(strategy, g, row[x - width]);
      labels[k].i = x;
      labels[k].j = y;
      labels[k].error = g;
      uf_singleton(&u, k);
      if (left && up)
        labels[k].label = min(labels[k - 1].label, labels[k - W].label);
      else if (left)
        labels[k].label = labels[k - 1].label;
      else if (up)
        labels[k].label = labels[k - W].label;
      else
        labels[k].label = next_label++;
      if (left) uf_union(&u, k, k - 1);
      if (up) uf_union(&u, k, k - W);
    }
  }
  // final labels are the roots; count the sets
  int count = 0;
  each_glitched([&](long k) {
    labels[k].label = uf_find(&u, int(k));
    if (labels[k].label == k) ++count;
  });
  if (count == 0) return nullptr;
  std::unique_ptr<blob[]> blobs(new (std::nothrow) blob[count]);
  std::unique_ptr<int[]> slot(new (std::nothrow) int[N]);  // root -> blob index
  if (!blobs || !slot) {
    log_message(LOG_ERROR, "find_blobs: out of memory for %d blobs\n", count);
    *blob_count = -1;
    return nullptr;
  }
  each_glitched([&](long k) { slot[k] = -1; });  // every root is a glitched pixel
  // blobs are made in the raster order of their first pixels, which the stable sort
  // keeps among equals
  int made = 0;
  each_glitched([&](long k) {
    const label &l = labels[k];
    if (slot[l.label] < 0) {
      slot[l.label] = made;
      blobs[made++] = blob{l.label, 0, 0, 0, l.i, l.i, l.j, l.j, l.error};
    }
    blob &b = blobs[slot[l.label]];
    b.count += 1;
    b.i += l.i;
    b.j += l.j;
    b.min_i = min(b.min_i, l.i);
    b.max_i = max(b.max_i, l.i);
    b.min_j = min(b.min_j, l.j);
    b.max_j = max(b.max_j, l.j);
  });
  std::stable_sort(blobs.get(), blobs.get() + count,
                   [strategy](const blob &a, const blob &b) { return blob_before(strategy, a, b); });
  *blob_count = count;
  return blobs;
}

std::unique_ptr<blob[]> find_blobs1(int *blob_count, int width, int height,
                                    const float *glitched) {
  return find_blobs0(blob_count, width, height, glitched, blob_boolean, 0, width, 0, height);
}

std::unique_ptr<blob[]> find_blobs2(int *blob_count, int width, int height,
                                    const float *glitched, const blob *b) {
  return find_blobs0(blob_count, width, height, glitched, blob_positive, b->min_i,
                     b->max_i + 1, b->min_j, b->max_j + 1);
}
