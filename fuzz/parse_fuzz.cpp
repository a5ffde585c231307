// libFuzzer target for the parameter-file readers: any bytes are either a view or a clean
// failure, never a read outside the buffer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mpfr.h>

#include "platform/logging.h"
#include "params/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 24) return 0;  // room for -max_len runs on large inputs
  if (!log_target) {
    // Debug lines exercise every format string of the readers.
    log_target = std::fopen("/dev/null", "w");
    log_level = LOG_DEBUG;
  }
  // The loader's shape: the bytes and one zero byte, nothing more.
  char *buffer = static_cast<char *>(std::malloc(size + 1));
  if (size) std::memcpy(buffer, data, size);
  buffer[size] = 0;
  mpfr_t cx, cy, cz;
  mpfr_inits2(53, cx, cy, cz, (mpfr_ptr)0);
  if (parse(buffer, int(size), cx, cy, cz)) {
    if (!radius_is_valid(cz)) std::abort();
    if (mpfr_get_prec(cz) != 53) std::abort();
  }
  mpfr_clears(cx, cy, cz, (mpfr_ptr)0);
  std::free(buffer);
  return 0;
}
