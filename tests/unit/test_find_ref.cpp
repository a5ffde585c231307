/*
 * Runs find_ref_glitched over small hand-made glitch images and checks its verdict, the reference
 * it adds and what it records. A scene owns the view, the image and both sets; a test marks pixels
 * through at, calls run, and asks head_is whether the newest reference sits on the expected pixel.
 * Both sets live as long as the scene, so running again on an unchanged image moves on to the next
 * candidate and fails once none is left. The last two tests cover the wrapper that fetches the
 * image through a callback, and ref_set by itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <mpfr.h>

#include "perturb/blob_set.h"
#include "perturb/find_ref.h"
#include "log_capture.h"
#include "platform/logging.h"
#include "perturb/ref_set.h"
#include "platform/utility.h"

namespace {

// Evaluated during static initialisation, so the tests here, which have no fixture, find a log
// target in place. One that is already set is kept.
const bool log_ready = (log_target = log_target ? log_target : stderr, true);

std::string str(const mpfr_t v) {
  char buf[256];
  mpfr_snprintf(buf, sizeof buf, "%.30Re", v);
  return buf;
}

// A view, a glitch image and fresh sets for one scenario.
struct scene {
  int width, height;
  std::vector<float> g;
  mpfr_t cx, cy, r;
  ref_set *refs = ref_set_new();
  blob_set *blobs = blob_set_new();
  scene(int w, int h) : width(w), height(h), g(size_t(w) * h, 0.0f) {
    // At radius 1e-20 and 100 rows a pixel is 2e-22 wide, far below what a 53-bit number near 0.75
    // can resolve, so the centre needs the extra bits.
    mpfr_init2(cx, 100);
    mpfr_init2(cy, 100);
    mpfr_init2(r, 53);
    mpfr_set_str(cx, "-0.75", 10, MPFR_RNDN);
    mpfr_set_str(cy, "0.1", 10, MPFR_RNDN);
    mpfr_set_str(r, "1e-20", 10, MPFR_RNDN);
  }
  ~scene() {
    ref_set_delete(refs);
    blob_set_delete(blobs);
    mpfr_clears(cx, cy, r, (mpfr_ptr)nullptr);
  }
  float &at(int x, int y) { return g[size_t(y) * width + x]; }
  // The result points at the scene's own centre and radius, so it must not outlive the scene.
  find_ref_desc desc(double max_glitch = 0.02, int max_blob = 1) const {
    return {width, height, &cx, &cy, &r, max_glitch, max_blob};
  }
  find_ref_t run(double max_glitch = 0.02, int max_blob = 1) {
    const find_ref_desc d = desc(max_glitch, max_blob);
    return find_ref_glitched(refs, blobs, g.data(), &d);
  }
  // whether the head reference is the centre of pixel (x, y)
  bool head_is(int x, int y) {
    if (!refs->set) return false;
    mpfr_t px, py;
    mpfr_inits2(53, px, py, (mpfr_ptr)nullptr);
    // Adding 0.5 gives the middle of the pixel. The reference has to equal that point exactly;
    // lying somewhere inside the pixel is not enough.
    pixel_coordinate(px, py, width, height, cx, cy, r, x + 0.5, y + 0.5);
    bool same = mpfr_equal_p(px, refs->set->x) && mpfr_equal_p(py, refs->set->y);
    // The mismatch is reported here with both positions, since the caller's EXPECT_TRUE would only
    // say false.
    if (!same)
      ADD_FAILURE() << "head " << str(refs->set->x) << " " << str(refs->set->y)
                    << "\nwanted pixel " << x << "," << y << ": " << str(px) << " " << str(py);
    mpfr_clears(px, py, (mpfr_ptr)nullptr);
    return same;
  }
  int ref_count() {
    int n = 0;
    for (ref_set_node *p = refs->set; p; p = p->next) ++n;
    return n;
  }
};

}  // namespace

TEST(FindRef, CleanImageIsCompleteWithoutLogLines) {
  scene s(100, 100);
  // Starts at a value other than the expected one, so the check cannot pass unless the call
  // delivers the result.
  find_ref_t result = find_ref_success;
  std::string log = capture_log(LOG_DEBUG, [&] { result = s.run(); });
  EXPECT_EQ(result, find_ref_complete);
  EXPECT_EQ(log.find("glitched pixels"), std::string::npos) << log;
  EXPECT_EQ(s.refs->set, nullptr);
}

TEST(FindRef, Allowances) {
  struct row {
    const char *name;
    int glitched;  // pixels in one horizontal run on row 10 of a 100 x 100 image
    double max_glitch;
    int max_blob;
    find_ref_t want;
  } rows[] = {
      {"share equal to max_glitch", 2, 0.02, 1, find_ref_complete},
      {"share above, largest blob above", 3, 0.02, 1, find_ref_success},
      {"largest blob equal to max_blob", 3, 0.0, 3, find_ref_complete},
      {"largest blob one above max_blob", 4, 0.0, 3, find_ref_success},
  };
  // max_glitch is a percentage: 2 of 10000 pixels is 0.02 %, which just meets the limit, and 3
  // exceed it. Meeting either allowance is enough: with max_glitch 0 a run of 3 is still accepted
  // when max_blob is 3.
  for (const auto &r : rows) {
    scene s(100, 100);
    for (int x = 0; x < r.glitched; ++x) s.at(20 + x, 10) = 1.0f;
    EXPECT_EQ(s.run(r.max_glitch, r.max_blob), r.want) << r.name;
  }
  // many single pixels: a large share, but no blob bigger than the allowance
  scene s(100, 100);
  // Neighbouring marks are two columns apart, so none touch, not even diagonally, and each is a
  // blob of its own.
  for (int k = 0; k < 50; ++k) s.at(2 * k, 2 * (k % 10)) = 1.0f;
  std::string log;
  find_ref_t result = find_ref_failure;
  log = capture_log(LOG_INFO, [&] { result = s.run(); });
  EXPECT_EQ(result, find_ref_complete);
  EXPECT_NE(log.find("INFO\tglitched pixels:       50/10000 (0.500000%)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("INFO\tlargest blob: 1\n"), std::string::npos) << log;
}

TEST(FindRef, CentrePixelRoundsHalfwayAwayFromZero) {
  struct row {
    int x0;
    int want;
  } rows[] = {{4, 5}, {5, 6}, {0, 1}};
  // Pixels 4 and 5 average 4.5 and give 5, and 0 and 1 average 0.5 and give 1. Rounding halves to
  // even would give 4 and 0 instead.
  for (const auto &r : rows) {
    scene s(40, 20);
    s.at(r.x0, 7) = 2.0f;
    s.at(r.x0 + 1, 7) = 2.0f;
    EXPECT_EQ(s.run(), find_ref_success) << "pixels " << r.x0 << ", " << r.x0 + 1;
    EXPECT_TRUE(s.head_is(r.want, 7)) << "pixels " << r.x0 << ", " << r.x0 + 1;
    EXPECT_EQ(mpfr_get_prec(s.refs->set->x), 108) << "view centre precision + 8";
  }
}

TEST(FindRef, TriesEachSubBlobAndPointOnce) {
  // one boolean blob made of two sub-blobs: 3 pixels of count 5 and 4 of count 2;
  // the higher count is tried first
  scene s(30, 20);
  for (int x = 10; x < 13; ++x) s.at(x, 4) = 5.0f;
  for (int x = 13; x < 17; ++x) s.at(x, 4) = 2.0f;
  // a smaller blob elsewhere
  s.at(2, 15) = 7.0f;
  s.at(2, 16) = 7.0f;
  EXPECT_EQ(s.run(), find_ref_success);
  EXPECT_TRUE(s.head_is(11, 4));
  EXPECT_EQ(s.run(), find_ref_success);
  EXPECT_TRUE(s.head_is(15, 4));  // 14.5 -> 15
  EXPECT_EQ(s.run(), find_ref_success) << "then the smaller blob";
  EXPECT_TRUE(s.head_is(2, 16));  // 15.5 -> 16
  // Every candidate now has its reference, yet the glitches still exceed both allowances, so the
  // answer is failure and not complete, and no fourth reference is added.
  EXPECT_EQ(s.run(), find_ref_failure);
  EXPECT_EQ(s.ref_count(), 3);
}

TEST(FindRef, SubBlobAtAnExistingReferenceIsRecordedAndSkipped) {
  scene s(30, 20);
  for (int x = 10; x < 13; ++x) s.at(x, 4) = 5.0f;
  for (int x = 13; x < 17; ++x) s.at(x, 4) = 2.0f;
  mpfr_t px, py;
  mpfr_inits2(53, px, py, (mpfr_ptr)nullptr);
  // This is the middle of pixel (11, 4), exactly where the sub-blob of count 5 would place its
  // reference.
  pixel_coordinate(px, py, s.width, s.height, s.cx, s.cy, s.r, 11.5, 4.5);
  ref_set_insert(s.refs, px, py);
  EXPECT_EQ(s.run(), find_ref_success);
  EXPECT_TRUE(s.head_is(15, 4));
  // Describes the skipped sub-blob: 3 pixels, x values summing to 10 + 11 + 12 = 33 and y values
  // to 4 + 4 + 4 = 12, which puts its centre at (11, 4).
  blob first{0, 3, 33, 12, 0, 0, 0, 0, 0.0f};
  EXPECT_TRUE(blob_set_contains(s.blobs, &first));
  EXPECT_EQ(s.run(), find_ref_failure);
  mpfr_clears(px, py, (mpfr_ptr)nullptr);
}

TEST(FindRef, ReaderWrapper) {
  scene s(8, 8);
  find_ref_reader_t fails = [](float *, int, int) { return false; };
  const find_ref_desc d = s.desc();
  find_ref_t result = find_ref_success;
  std::string log = capture_log(LOG_ERROR, [&] {
    result = find_ref(s.refs, s.blobs, &d, fails);
  });
  EXPECT_EQ(result, find_ref_failure);
  EXPECT_NE(log.find("ERROR\t"), std::string::npos) << log;
  // a two-pixel blob in the top row, as a texture read would deliver it
  find_ref_reader_t reads = [](float *g, int w, int h) {
    // With a width of 8, indices 3 and 4 are columns 3 and 4 of row 0. Their mean of 3.5 rounds to
    // column 4.
    for (int k = 0; k < w * h; ++k) g[k] = k == 3 || k == 4 ? 1.0f : 0.0f;
    return true;
  };
  EXPECT_EQ(find_ref(s.refs, s.blobs, &d, reads), find_ref_success);
  EXPECT_TRUE(s.head_is(4, 0));
}

TEST(RefSet, ContainsComparesValuesNotPrecisions) {
  ref_set *s = ref_set_new();
  mpfr_t x, y, x2, y2;
  mpfr_init2(x, 120);
  mpfr_init2(y, 64);
  mpfr_init2(x2, 200);
  mpfr_init2(y2, 200);
  // Both values are exact in binary, so copying them to 200 bits changes the precision but not the
  // number.
  mpfr_set_str(x, "-1.25", 10, MPFR_RNDN);
  mpfr_set_str(y, "0.375", 10, MPFR_RNDN);
  EXPECT_FALSE(ref_set_contains(s, x, y));
  std::string log = capture_log(LOG_DEBUG, [&] { ref_set_insert(s, x, y); });
  EXPECT_NE(log.find("DEBUG\tref_set_insert x: -1.25"), std::string::npos) << log;
  ASSERT_NE(s->set, nullptr);
  EXPECT_EQ(mpfr_get_prec(s->set->x), 120);
  EXPECT_EQ(mpfr_get_prec(s->set->y), 64);
  mpfr_set(x2, x, MPFR_RNDN);
  mpfr_set(y2, y, MPFR_RNDN);
  EXPECT_TRUE(ref_set_contains(s, x2, y2));
  // A comparison that first rounded to the stored 64 bits would lose this step and wrongly report
  // a match.
  mpfr_nextabove(y2);
  EXPECT_FALSE(ref_set_contains(s, x2, y2)) << "one ulp at 200 bits apart";
  mpfr_set(y2, y, MPFR_RNDN);
  ref_set_insert(s, y2, x2);
  EXPECT_TRUE(ref_set_contains(s, x, y)) << "found behind the new head";
  // x is the first coordinate of one stored point and the second of the other, so this fails only
  // if both coordinates are compared within the same node.
  EXPECT_FALSE(ref_set_contains(s, x, x));
  mpfr_clears(x, y, x2, y2, (mpfr_ptr)nullptr);
  ref_set_delete(s);
}
