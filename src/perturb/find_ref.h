#pragma once
// Whether a perturbation pass left acceptable glitches, and if not, a new reference at
// the centre of an untried group of equally glitched pixels.

#include <mpfr.h>

#include "perturb/blob_set.h"
#include "perturb/ref_set.h"

enum find_ref_t {
  find_ref_failure = -1,  // glitches above the allowances, every candidate tried
  find_ref_complete = 0,  // no glitches, or within the allowances
  find_ref_success = 1,   // a new reference is at the head of refs
};

// Decision on a glitch image in processor memory (width x height floats, row 0 at the
// top, nonzero = glitched) of the view in `d`. refs gains the new reference on success;
// blobset gains every sub-blob examined. max_glitch is a percentage of the pixels,
// max_blob a pixel count.
struct find_ref_desc {
  int width, height;
  const mpfr_t *centerx, *centery, *radius;
  double max_glitch;
  int max_blob;
};

find_ref_t find_ref_glitched(ref_set *refs, blob_set *blobset, const float *glitched,
                             const find_ref_desc *d);

// Fills glitched[0 .. width * height) with the image's glitch values, row 0 at the top;
// false when it cannot be read.
typedef bool (*find_ref_reader_t)(float *glitched, int width, int height);

// find_ref_glitched on the glitch image that `read` supplies (the ida texture's alpha
// channel when the OpenGL context is current). A read or allocation failure logs an error
// and gives find_ref_failure.
find_ref_t find_ref(ref_set *refs, blob_set *blobset, const find_ref_desc *d,
                    find_ref_reader_t read);
