#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "logging.h"
#include "utility.h"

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
  std::unique_ptr<uf[]> nodes(new (std::nothrow) uf[N]);
  std::unique_ptr<label[]> labels(new (std::nothrow) label[N]);
  if (!nodes || !labels) {
    log_message(LOG_ERROR, "find_blobs: out of memory for %d x %d pixels\n", W, H);
    *blob_count = -1;
    return nullptr;
  }
  ufs u{W, H, nodes.get(), labels.get()};
  for (long k = 0; k < N; ++k) {
    nodes[k] = uf{-1, -1};
    labels[k] = label{0, 0, 0, 0.0f};
  }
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
  for (long k = 0; k < N; ++k) {
    if (nodes[k].parent < 0) continue;
    labels[k].label = uf_find(&u, int(k));
    if (labels[k].label == k) ++count;
  }
  if (count == 0) return nullptr;
  std::unique_ptr<blob[]> blobs(new (std::nothrow) blob[count]);
  std::unique_ptr<int[]> slot(new (std::nothrow) int[N]);  // root -> blob index
  if (!blobs || !slot) {
    log_message(LOG_ERROR, "find_blobs: out of memory for %d blobs\n", count);
    *blob_count = -1;
    return nullptr;
  }
  for (long k = 0; k < N; ++k) slot[k] = -1;
  // blobs are made in the raster order of their first pixels, which the stable sort
  // keeps among equals
  int made = 0;
  for (long k = 0; k < N; ++k) {
    if (nodes[k].parent < 0) continue;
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
  }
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
