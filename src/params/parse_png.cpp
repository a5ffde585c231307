/*
 * Walks the chunks of a PNG image for two text entries, one naming the program and one holding the
 * view, which may come in either order. Once both are seen the walk stops, and the title is split
 * into three number texts for conversion. A differing checksum is logged and does not end the
 * walk.
 */
#include "params/parse.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/crc.h"
#include "platform/logging.h"

namespace {

const unsigned char png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The letters tEXt as a big-endian number, the form in which png_be32 delivers a chunk type.
const uint32_t png_tEXt = 0x74455874u;

uint32_t png_be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool png_title_view(const std::string &title, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  log_message(LOG_DEBUG, "parse_png Software abyssquester + Title\n");
  // No field can be longer than the title, so with room for the terminator the unbounded %s
  // conversions stay inside their buffers.
  size_t n = title.size() + 1;
  std::vector<char> sx(n), sy(n), sz(n);
  // "-0.75 + 0.1 i @ 0.01" splits into "-0.75", "0.1" and "0.01".
  if (std::sscanf(title.c_str(), "%s + %s i @ %s", sx.data(), sy.data(), sz.data()) != 3)
    return false;
  log_message(LOG_DEBUG, "parse_png sx '%s'\n", sx.data());
  log_message(LOG_DEBUG, "parse_png sy '%s'\n", sy.data());
  log_message(LOG_DEBUG, "parse_png sz '%s'\n", sz.data());
  return parse_view_texts(sx.data(), sy.data(), sz.data(), cx, cy, cz);
}

}  // namespace

bool parse_png(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  assert(source && "source");
  const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
  if (length < 8 || std::memcmp(s, png_signature, 8) != 0) return false;
  const size_t end = size_t(length);
  bool software = false, have_title = false;
  std::string title;
  size_t pos = 8;
  while (end - pos >= 4) {
    // Held in 64 bits so that adding 12 cannot wrap, even for a length of 0xffffffff.
    const uint64_t data_length = png_be32(s + pos);
    // length, type, data and CRC must all lie within the file
    if (data_length + 12 > end - pos) {
      log_message(LOG_WARN, "PNG truncated?\n");
      break;
    }
    const unsigned char *type = s + pos + 4;
    const unsigned char *data = type + 4;
    const size_t n = size_t(data_length);
    // The checksum covers the four type bytes and the data, but not the length field.
    const uint32_t computed = crc(type, n + 4);
    const uint32_t stored = png_be32(data + n);
    const uint32_t chunk_type = png_be32(type);
    log_message(LOG_DEBUG, "parse_png type = %08x (want %08x)\n", chunk_type, png_tEXt);
    if (chunk_type == png_tEXt) {
      // Nine bytes include the zero that ends the keyword, so a longer keyword with the same start
      // does not match.
      if (!software && n >= 9 && std::memcmp(data, "Software", 9) == 0) {
        log_message(LOG_DEBUG, "parse_png Software\n");
        if (n - 9 == 12 && std::memcmp(data + 9, "abyssquester", 12) == 0) {
          software = true;
          log_message(LOG_DEBUG, "parse_png Software abyssquester\n");
        }
      }
      if (!have_title && n >= 6 && std::memcmp(data, "Title", 6) == 0) {
        log_message(LOG_DEBUG, "parse_png Title\n");
        // A zero byte inside the text ends it, as in any C string.
        title.assign(reinterpret_cast<const char *>(data + 6), n - 6);
        title.resize(std::strlen(title.c_str()));
        have_title = true;
        log_message(LOG_DEBUG, "parse_png Title '%s'\n", title.c_str());
      }
    }
    if (computed != stored)
      log_message(LOG_WARN, "PNG CRC mismatch: %08x %08x\n", computed, stored);
    pos += n + 12;
    if (software && have_title) return png_title_view(title, cx, cy, cz);
  }
  return false;
}
