/*
 * Holds the process-wide flags, collects OpenGL errors and converts between pixels and the complex
 * plane. The error check remembers an out-of-memory error it consumes, so a later query still
 * learns of it.
 */
#include "platform/utility.h"

#include <atomic>
#include <cmath>

#include <GL/glew.h>

#include "platform/logging.h"

bool DE = true;
bool FP64 = true;
bool WINDOW = true;
int opengl_error_printout_count = 0;

namespace {

std::atomic<bool> opengl_out_of_memory{false};

}  // namespace

bool opengl_take_out_of_memory() {
  bool out = opengl_out_of_memory.exchange(false);
  // Bounded because a lost context may go on returning errors.
  for (int k = 0; k < 64; ++k) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    out = out || e == GL_OUT_OF_MEMORY;
  }
  return out;
}

void opengl_check_error(const char *function, const char *file, int line) {
  GLenum e = glGetError();
  if (e == GL_NO_ERROR) return;
  if (e == GL_OUT_OF_MEMORY) opengl_out_of_memory = true;
  opengl_error_printout_count++;
  if (opengl_error_printout_count < 50)
    log_message(LOG_WARN, "OpenGL error %d in %s() (%s:%d)\n", int(e), function, file, line);
  else if (opengl_error_printout_count == 50)
    log_message(LOG_WARN, "too many OpenGL errors, not printing any more\n");
}

int pxbits(const mpfr_t radius, double height) {
  mpfr_t l;
  mpfr_init2(l, 53);
  mpfr_log2(l, radius, MPFR_RNDN);
  double lr = std::floor(mpfr_get_d(l, MPFR_RNDN));
  mpfr_clear(l);
  // Radius 2^-10 and height 1024 give 10 + 2 + 10 = 22 bits.
  return int(std::ceil(std::log2(height)) + 2 - lr);
}

void pixel_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                      const mpfr_t centery, const mpfr_t radius, double i, double j) {
  // Setting the precision discards the old value, so x and y must not be the centre or radius
  // variables themselves.
  mpfr_set_prec(x, mpfr_get_prec(centerx) + 8);
  mpfr_set_prec(y, mpfr_get_prec(centery) + 8);
  // Both axes divide by height, keeping pixels square; j = 0 lies one radius above the centre.
  mpfr_mul_d(x, radius, (i - 0.5 * width) * 2.0 / height, MPFR_RNDN);
  mpfr_add(x, x, centerx, MPFR_RNDN);
  mpfr_mul_d(y, radius, (0.5 * height - j) * 2.0 / height, MPFR_RNDN);
  mpfr_add(y, y, centery, MPFR_RNDN);
}
