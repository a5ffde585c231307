/*
 * Picks the values of three keys out of a text and converts them as centre and radius, provided
 * all three are present.
 */
#include "params/parse.h"

#include <cassert>
#include <cstdlib>

bool parse_sft(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  char *source2 = parse_text_copy(source, length);
  if (!source2) return false;  // out of memory: no view, not a crash
  const char *sx = nullptr, *sy = nullptr, *sz = nullptr;
  char *cursor = source2;
  while (cursor) {
    const char *line = parse_line(&cursor), *v;
    // A later line with the same key replaces the earlier value.
    if ((v = parse_key_value(line, "r="))) sx = v;
    else if ((v = parse_key_value(line, "i="))) sy = v;
    else if ((v = parse_key_value(line, "s="))) sz = v;
  }
  bool ok = sx && sy && sz && parse_view_texts(sx, sy, sz, cx, cy, cz);
  std::free(source2);
  return ok;
}
