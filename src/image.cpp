/*
 * Copies the float texture bound to texture unit 1 into main memory and reduces it, either to a
 * top-down map of its fourth channel or to whole-image statistics and a verdict. Both paths go
 * through read_ida, which needs a current OpenGL context and leaves unit 1 active. The sizes
 * passed in must match level 0 of the texture, because the read-back fills the buffer without
 * knowing its length.
 */
#include "image.h"

#include <cmath>
#include <new>
#include <vector>

#include <GL/glew.h>

#include "logging.h"
#include "utility.h"

namespace {

// Level 0 of the ida texture as four floats a texel, bottom row first; empty when
// memory runs out.
std::vector<float> read_ida(int width, int height) {
  std::vector<float> ida;
  try {
    ida.resize(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc &) {
    log_message(LOG_ERROR, "out of memory reading back the %d x %d image\n", width, height);
    return {};
  }
  glActiveTexture(GL_TEXTURE1); D;
  // With a pack buffer bound, glGetTexImage would take the pointer for an offset into that buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); D;
  glPixelStorei(GL_PACK_ALIGNMENT, 4); D;
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, ida.data()); D;
  return ida;
}

}  // namespace

float *image_get_glitched(int width, int height) {
  // The core profile has no alpha-only read-back format: read all four channels.
  std::vector<float> ida = read_ida(width, height);
  if (ida.empty()) return nullptr;
  float *glitched = new (std::nothrow) float[size_t(width) * size_t(height)];
  if (!glitched) return nullptr;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      glitched[size_t(y) * width + x] = ida[(size_t(height - 1 - y) * width + x) * 4 + 3];
  return glitched;
}

result_t image_result(int width, int height, double *iterations, double *exterior,
                      double *interior, double *glitch) {
  *iterations = *exterior = *interior = *glitch = 0;
  std::vector<float> ida = read_ida(width, height);
  // Without the data the four outputs stay 0 and the result is result_ok.
  if (ida.empty()) return result_ok;
  float most = 0;
  for (size_t k = 0; k < size_t(width) * size_t(height); ++k) {
    // A NaN in i fails both sign tests, so the exterior and interior shares can add up to less
    // than 100.
    float i = ida[4 * k + 0], g = ida[4 * k + 3];
    if (std::fabs(i) > most) most = std::fabs(i);
    if (i > 0) *exterior += 1;
    if (i <= 0) *interior += 1;
    if (g != 0) *glitch += 1;  // a NaN compares unequal too
  }
  *iterations = most;
  double scale = 100.0 / (double(width) * double(height));
  *exterior *= scale;
  *interior *= scale;
  *glitch *= scale;
  // The limit is in percent: a 100 x 100 image reaches it with 2 glitched pixels.
  return *glitch >= 0.02 ? result_glitch : result_ok;
}
