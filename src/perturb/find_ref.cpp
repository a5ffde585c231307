/*
 * Judges a glitch image and, when glitches exceed both allowances, picks a new reference point.
 * find_ref reads the image into a temporary buffer for find_ref_glitched, which labels blobs,
 * weighs them against the limits and searches their sub-blobs for an untried centre. refs and
 * blobset carry what was tried from one call to the next.
 */
#include "perturb/find_ref.h"

#include <cmath>
#include <memory>
#include <new>

#include "perturb/image.h"
#include "platform/logging.h"
#include "platform/utility.h"

find_ref_t find_ref_glitched(ref_set *refs, blob_set *blobset, const float *glitched,
                             const find_ref_desc *d) {
  const int width = d->width, height = d->height, max_blob = d->max_blob;
  const double max_glitch = d->max_glitch;
  mpfr_srcptr centerx = *d->centerx, centery = *d->centery, radius = *d->radius;
  int blob_count = 0;
  std::unique_ptr<blob[]> blobs = find_blobs1(&blob_count, width, height, glitched);
  if (blob_count < 0) {
    log_message(LOG_ERROR, "find_ref: cannot label the glitched pixels\n");
    return find_ref_failure;
  }
  if (blob_count == 0) return find_ref_complete;
  long total = 0;
  for (int k = 0; k < blob_count; ++k) total += blobs[k].count;
  long long pixels = (long long)width * height;
  double share = 100.0 * double(total) / double(pixels);
  log_message(LOG_INFO, "glitched pixels: %8ld/%lld (%f%%)\n", total, pixels, share);
  log_message(LOG_INFO, "largest blob: %d\n", blobs[0].count);
  // Either allowance is enough: with max_glitch 1, a share of 0.5% ends the search however large
  // blobs[0] is.
  if (share <= max_glitch || blobs[0].count <= max_blob) return find_ref_complete;
  find_ref_t result = find_ref_failure;
  mpfr_t x, y;
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  for (int k = 0; k < blob_count && result != find_ref_success; ++k) {
    int sub_count = 0;
    std::unique_ptr<blob[]> sub = find_blobs2(&sub_count, width, height, glitched, &blobs[k]);
    for (int l = 0; l < sub_count; ++l) {
      const blob &b = sub[l];
      if (blob_set_contains(blobset, &b)) continue;
      // Inserted before the reference test, so a sub-blob whose centre is already in refs is not
      // examined again.
      blob_set_insert(blobset, &b);
      // std::round takes halfway cases away from zero
      double px = std::round(double(b.i) / b.count);
      // A b.j of 7 over 2 pixels gives 3.5, which rounds to 4, and 4.5 goes to pixel_coordinate.
      double py = std::round(double(b.j) / b.count);
      pixel_coordinate(x, y, width, height, centerx, centery, radius, px + 0.5, py + 0.5);
      if (!ref_set_contains(refs, x, y)) {
        ref_set_insert(refs, x, y);
        result = find_ref_success;
        break;
      }
    }
  }
  mpfr_clear(x);
  mpfr_clear(y);
  return result;
}

find_ref_t find_ref(ref_set *refs, blob_set *blobset, const find_ref_desc *d,
                    find_ref_reader_t read) {
  const int width = d->width, height = d->height;
  // The cast widens the product before it can overflow int; nothrow turns a failed allocation into
  // the null tested next.
  std::unique_ptr<float[]> glitched(new (std::nothrow) float[size_t(width) * height]);
  if (!glitched || !read(glitched.get(), width, height)) {
    log_message(LOG_ERROR, "find_ref: cannot read the glitch image (%d x %d)\n", width, height);
    return find_ref_failure;
  }
  return find_ref_glitched(refs, blobset, glitched.get(), d);
}
