#pragma once
// Helpers shared by the parameter-file tests.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mpfr.h>

#include "log_capture.h"
#include "platform/logging.h"
#include "params/parse.h"

// The caller's view triple, initialised at 53 bits as the program driver does.
struct view_triple {
  mpfr_t cx, cy, cz;
  view_triple() { mpfr_inits2(53, cx, cy, cz, (mpfr_ptr)0); }
  ~view_triple() { mpfr_clears(cx, cy, cz, (mpfr_ptr)0); }
  view_triple(const view_triple &) = delete;
  view_triple &operator=(const view_triple &) = delete;
};

// parse() on an exact heap copy with the trailing zero byte the loader adds, so that the
// address sanitizer sees any read past the data.
inline bool parse_bytes(const std::string &bytes, view_triple &v) {
  char *buffer = static_cast<char *>(std::malloc(bytes.size() + 1));
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  bool ok = parse(buffer, int(bytes.size()), v.cx, v.cy, v.cz);
  std::free(buffer);
  return ok;
}

// The number's exact value in the shortest round-trip form, for readable comparisons.
inline std::string view_text(const mpfr_t x) {
  char *s = nullptr;
  mpfr_asprintf(&s, "%Re", x);
  std::string r = s ? s : "";
  mpfr_free_str(s);
  return r;
}

// True when x equals the decimal text converted at x's own precision.
inline bool view_equals(const mpfr_t x, const char *text) {
  mpfr_t y;
  mpfr_init2(y, mpfr_get_prec(x));
  mpfr_set_str(y, text, 10, MPFR_RNDN);
  bool eq = mpfr_equal_p(x, y);
  mpfr_clear(y);
  return eq;
}

struct parse_log_environment {
  parse_log_environment() {
    if (!log_target) log_target = stderr;
  }
};
