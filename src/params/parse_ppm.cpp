#include "params/parse.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  bool ok = false;
  char *cursor = source2;
  const char *magic = parse_line(&cursor);
  const char *title = magic && std::strcmp(magic, "P6") == 0 ? parse_line(&cursor) : nullptr;
  if (title && std::strlen(title) > 20) {
    // Each field can be at most as long as the line.
    size_t n = std::strlen(title) + 1;
    std::vector<char> sx(n), sy(n), sz(n);
    if (std::sscanf(title, "# abyssquester %s + %s i @ %s", sx.data(), sy.data(), sz.data()) == 3)
      ok = parse_view_texts(sx.data(), sy.data(), sz.data(), cx, cy, cz);
  }
  std::free(source2);
  return ok;
}
