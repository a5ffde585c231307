/*
 * Sorts the lines of a text by their last character into real part, imaginary part and radius, and
 * converts them once all three are found.
 */
#include "params/parse.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

bool parse_aq(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  const char *sx = nullptr, *sy = nullptr, *sz = nullptr;
  char *cursor = source2;
  while (cursor) {
    char *line = parse_line(&cursor);
    size_t n = std::strlen(line);
    // The length test keeps n - 2 from wrapping; "0.5 +" has n = 5 and is cut at index 3, which
    // leaves "0.5".
    if (n < 3 || line[n - 2] != ' ') continue;
    char kind = line[n - 1];
    line[n - 2] = 0;
    switch (kind) {
    case '+': sx = line; break;
    case 'i': sy = line; break;
    case '@': sz = line; break;
    default: break;
    }
  }
  bool ok = sx && sy && sz && parse_view_texts(sx, sy, sz, cx, cy, cz);
  std::free(source2);
  return ok;
}
