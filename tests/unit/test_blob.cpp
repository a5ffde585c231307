/*
 * Checks the grouping of glitched pixels into blobs, and the set that remembers blobs already
 * seen. Small text pictures become row-major float images, the finder labels a half-open region of
 * them, and the resulting counts, coordinate sums and bounding boxes are compared in their
 * expected order. Random images are also checked against an independent flood fill, after sorting,
 * because the two methods list blobs in different orders. The remaining tests cover the comparison
 * functions, set membership and the union-find preconditions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "perturb/blob_set.h"
#include "perturb/image.h"
#include "platform/logging.h"

namespace {

// Runs before the tests start and replaces a null log target with stderr, leaving an existing one
// alone.
const bool log_ready = (log_target = log_target ? log_target : stderr, true);

// Glitch image from text rows: '.' is 0, a digit is its value, 'n' is NaN.
struct picture {
  int width = 0, height = 0;
  std::vector<float> g;
  // The width is overwritten by each row, so rows must have equal length; otherwise indexing by y
  // * width + x would hit the wrong pixels.
  picture(std::initializer_list<const char *> rows) {
    for (const char *r : rows) {
      width = int(std::string(r).size());
      for (const char *c = r; *c; ++c)
        g.push_back(*c == '.' ? 0.0f : *c == 'n' ? NAN : float(*c - '0'));
      ++height;
    }
  }
};

std::string show(const blob *b, int n) {
  std::ostringstream o;
  for (int k = 0; k < n; ++k)
    o << "{count " << b[k].count << " i " << b[k].i << " j " << b[k].j << " x " << b[k].min_i
      << ".." << b[k].max_i << " y " << b[k].min_j << ".." << b[k].max_j << " error "
      << b[k].error << "} ";
  return o.str();
}

using summary = std::tuple<int, int64_t, int64_t, int, int, int, int>;

// Leaves out the error, since NaN never equals itself and would make identical blobs differ, and
// the label, whose exact number is not part of the expectation. The tuple also supplies the
// ordering used for sorting.
summary summarise(const blob &b) {
  return {b.count, b.i, b.j, b.min_i, b.max_i, b.min_j, b.max_j};
}

// Flood fill over 4-neighbours, for comparison with the union-find labelling.
std::vector<summary> flood(const std::vector<float> &g, int w, blob_strategy s, int i0,
                           int i1, int j0, int j1) {
  std::vector<char> seen(g.size(), 0);
  std::vector<summary> out;
  for (int y = j0; y < j1; ++y)
    for (int x = i0; x < i1; ++x) {
      // NaN == 0 is false, so a NaN pixel counts as glitched and starts a blob.
      if (seen[y * w + x] || g[y * w + x] == 0) continue;
      // The blob starts with a count of 0 because its first pixel is added when it is popped, like
      // the others.
      blob b{0, 0, 0, 0, x, x, y, y, g[y * w + x]};
      std::vector<std::pair<int, int>> stack{{x, y}};
      // Pixels are marked when pushed, not when popped, so one reachable from several neighbours
      // is still counted once.
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        b.count++, b.i += px, b.j += py;
        b.min_i = std::min(b.min_i, px), b.max_i = std::max(b.max_i, px);
        b.min_j = std::min(b.min_j, py), b.max_j = std::max(b.max_j, py);
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto &e : d) {
          int qx = px + e[0], qy = py + e[1];
          // The region test comes before the lookup in seen, which keeps the index inside the
          // image.
          if (qx < i0 || qx >= i1 || qy < j0 || qy >= j1 || seen[qy * w + qx]) continue;
          float a = g[py * w + px], c = g[qy * w + qx];
          // Boolean joins any nonzero neighbours, NaN included. The other strategy needs equal
          // values, and as NaN equals nothing, each NaN pixel stays alone.
          bool joins = s == blob_boolean ? c != 0 : a == c;
          if (!joins) continue;
          seen[qy * w + qx] = 1;
          stack.push_back({qx, qy});
        }
      }
      out.push_back(summarise(b));
    }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Blob, NoGlitchedPixels) {
  picture p{"....", "....", "...."};
  // Starting from 99 proves that the count is written even when the result is null.
  int n = 99;
  EXPECT_EQ(find_blobs1(&n, p.width, p.height, p.g.data()), nullptr);
  EXPECT_EQ(n, 0);
  picture q{"1...", "....", "...2"};
  n = 99;
  // The region covers x 1 to 3 and y 0 to 1, since the upper ends are exclusive. The 1 at x = 0
  // and the 2 at y = 2 both fall outside.
  EXPECT_EQ(find_blobs0(&n, q.width, q.height, q.g.data(), blob_boolean, 1, 4, 0, 2), nullptr)
      << "glitched pixels outside the region";
  EXPECT_EQ(n, 0);
  EXPECT_EQ(find_blobs0(&n, q.width, q.height, q.g.data(), blob_boolean, 2, 2, 0, 3), nullptr)
      << "empty region";
  EXPECT_EQ(n, 0);
}

TEST(Blob, ShapesAndOrder) {
  struct row {
    const char *name;
    picture p;
    blob_strategy s;
    // Tuples hold the count, the sums of x and y, then the inclusive box. The U shape has 7 pixels
    // with x sum 0+2+0+2+0+1+2 = 7 and y sum 0+0+1+1+2+2+2 = 8.
    std::vector<summary> want;  // in the expected order
  } rows[] = {
      {"diagonal neighbours stay apart", picture{"1.", ".1"}, blob_boolean,
       {{1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}}},
      {"isolated corner pixels", picture{"....1", ".....", "1...."}, blob_boolean,
       {{1, 4, 0, 4, 4, 0, 0}, {1, 0, 2, 0, 0, 2, 2}}},
      // the arms get different provisional labels and meet only at the bottom
      {"U shape is one blob", picture{"1.1", "1.1", "111"}, blob_boolean,
       {{7, 7, 8, 0, 2, 0, 2}}},
      {"largest first, ties in raster order", picture{"1.11", "....", "11.1", "...1"},
       blob_boolean, {{2, 5, 0, 2, 3, 0, 0}, {2, 1, 4, 0, 1, 2, 2}, {2, 6, 5, 3, 3, 2, 3}, {1, 0, 0, 0, 0, 0, 0}}},
      {"different values join under boolean", picture{"34", "n."}, blob_boolean,
       {{3, 1, 1, 0, 1, 0, 1}}},
      {"3 and 4 split under positive, highest first", picture{"3344", "...."}, blob_positive,
       {{2, 5, 0, 2, 3, 0, 0}, {2, 1, 0, 0, 1, 0, 0}}},
      {"NaN pixels stand alone and go last", picture{"nn1", "..."}, blob_positive,
       {{1, 2, 0, 2, 2, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0}}},
      {"negative values are glitched", picture{"1.", ".."}, blob_positive,
       {{1, 0, 0, 0, 0, 0, 0}}},
  };
  // The text form has no way to write a negative pixel, so it is patched in here. The index must
  // follow the row if the table changes.
  rows[7].p.g[0] = -2.0f;
  for (auto &r : rows) {
    int n = 0;
    auto b = find_blobs0(&n, r.p.width, r.p.height, r.p.g.data(), r.s, 0, r.p.width, 0,
                         r.p.height);
    std::vector<summary> got;
    for (int k = 0; k < n; ++k) got.push_back(summarise(b[k]));
    EXPECT_EQ(got, r.want) << r.name << ": " << show(b.get(), n);
  }
}

// The blobs have 4, 3 and 4 pixels for the values 3, 2 and 1, so the expected order can only come
// from the error, not from the size.
TEST(Blob, LabelsAreUniqueAndErrorsShared) {
  picture p{"2233", "2.33", "1111"};
  int n = 0;
  auto b = find_blobs0(&n, p.width, p.height, p.g.data(), blob_positive, 0, 4, 0, 3);
  ASSERT_EQ(n, 3) << show(b.get(), n);
  EXPECT_EQ(b[0].error, 3.0f);
  EXPECT_EQ(b[1].error, 2.0f);
  EXPECT_EQ(b[2].error, 1.0f);
  EXPECT_NE(b[0].label, b[1].label);
  EXPECT_NE(b[1].label, b[2].label);
  EXPECT_NE(b[0].label, b[2].label);
}

TEST(Blob, SubBlobsOfBoundingBox) {
  // the ring of 2s and 5s has a box that also holds the lone 7, a blob of its own
  picture p{"22255..", "2...5..", "2.7.5.9", "2...5..", "22222.."};
  int n = 0;
  auto top = find_blobs1(&n, p.width, p.height, p.g.data());
  ASSERT_EQ(n, 3) << show(top.get(), n);
  ASSERT_EQ(top[0].count, 16) << show(top.get(), n);
  int m = 0;
  // The search covers the ring's whole box, so it picks up the 7 but not the 9 at x = 6. Splitting
  // by value divides the 16 ring pixels into 5 fives and 11 twos, listed highest value first.
  auto sub = find_blobs2(&m, p.width, p.height, p.g.data(), &top[0]);
  std::vector<summary> got;
  for (int k = 0; k < m; ++k) got.push_back(summarise(sub[k]));
  std::vector<summary> want = {
      {1, 2, 2, 2, 2, 2, 2}, {5, 19, 6, 3, 4, 0, 3}, {11, 13, 26, 0, 4, 0, 4}};
  EXPECT_EQ(got, want) << show(sub.get(), m);
}

TEST(Blob, MatchesFloodFill) {
  // The fixed seed makes a failing trial number reproducible.
  std::mt19937 rng(12345);
  const float values[] = {0, 0, 0, 1, 2, NAN};
  for (int trial = 0; trial < 200; ++trial) {
    int w = 1 + int(rng() % 40), h = 1 + int(rng() % 30);
    std::vector<float> g(size_t(w) * h);
    for (float &v : g) v = values[rng() % 6];
    // The remainder is at most w - i0 - 1, so i1 lies between i0 + 1 and w and the region is never
    // empty. Odd trials use the full image instead.
    int i0 = int(rng() % w), i1 = i0 + 1 + int(rng() % (w - i0));
    int j0 = int(rng() % h), j1 = j0 + 1 + int(rng() % (h - j0));
    if (trial % 2) i0 = 0, i1 = w, j0 = 0, j1 = h;
    for (blob_strategy s : {blob_boolean, blob_positive}) {
      int n = 0;
      auto b = find_blobs0(&n, w, h, g.data(), s, i0, i1, j0, j1);
      std::vector<summary> got;
      for (int k = 0; k < n; ++k) got.push_back(summarise(b[k]));
      // The size order has to be checked before the sort below destroys it.
      for (int k = 1; k < n && s == blob_boolean; ++k)
        EXPECT_GE(b[k - 1].count, b[k].count) << "trial " << trial << ": " << show(b.get(), n);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, flood(g, w, s, i0, i1, j0, j1))
          << "trial " << trial << " strategy " << s << " " << w << "x" << h << " region " << i0
          << ".." << i1 << " x " << j0 << ".." << j1;
    }
  }
}

TEST(Blob, Comparisons) {
  blob a{}, b{};
  a.count = 3, b.count = 5;
  // The count comparison returns the difference 5 - 3 = 2, whereas the error comparison gives only
  // -1, 0 or 1.
  EXPECT_EQ(cmp_blob_count_desc(a, b), 2);
  a.error = 1.5f, b.error = 2.5f;
  EXPECT_EQ(cmp_blob_error_desc(a, b), 1);
  EXPECT_EQ(cmp_blob_error_desc(b, a), -1);
  EXPECT_EQ(cmp_blob_error_desc(a, a), 0);
  b.error = NAN;
  // NaN compares as equal to any error, so this function alone cannot produce the order with NaN
  // blobs last that ShapesAndOrder expects.
  EXPECT_EQ(cmp_blob_error_desc(a, b), 0);
  label x{4, 0, 0, 0}, y{9, 0, 0, 0};
  EXPECT_LT(cmp_label(x, y), 0);
}

TEST(BlobSet, ContainsByCountAndSums) {
  blob_set *s = blob_set_new();
  ASSERT_NE(s, nullptr);
  blob b{7, 4, 10, 20, 1, 4, 4, 6, 3.0f};
  EXPECT_FALSE(blob_set_contains(s, &b));
  blob_set_insert(s, &b);
  blob other{99, 4, 10, 20, 0, 9, 0, 9, 8.0f};  // same count and sums, all else differs
  EXPECT_TRUE(blob_set_contains(s, &other));
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type. Changing any one of the three key fields must be enough to miss.
  for (auto change : {+[](blob &x) { x.count++; }, +[](blob &x) { x.i++; },
                      +[](blob &x) { x.j++; }}) {
    blob c = b;
    change(c);
    EXPECT_FALSE(blob_set_contains(s, &c)) << c.count << " " << c.i << " " << c.j;
  }
  blob_set_insert(s, &b);  // duplicates are allowed
  EXPECT_EQ(s->set->b.label, 0) << "only count, i and j are kept";
  EXPECT_EQ(s->set->b.error, 0.0f);
  blob_set_delete(s);
}

TEST(BlobDeath, UnionFindRejectsNodesNotInTheForest) {
  // A parent of -1 marks a node that is not yet in the forest; uf_singleton brings in node 0 only.
  // The first call then fails on a negative index, the second on a valid index without a parent.
  uf nodes[2] = {{-1, -1}, {-1, -1}};
  label labels[2] = {};
  ufs u{2, 1, nodes, labels};
  uf_singleton(&u, 0);
  EXPECT_DEATH(uf_union(&u, 0, -1), "blob_set.c:.*0 <= y");
  EXPECT_DEATH(uf_union(&u, 0, 1), "blob_set.c:.*uf_find.*0 <= x");  // node 1 has no parent
}
