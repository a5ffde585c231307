/*
 * Collects name and value pairs from the headers of three image formats, and takes a view from the
 * OpenEXR ones. One walker per format appends to a list in file order, and the list counts only
 * when its software entry names this program. parse_exr converts three of the entries;
 * parse_saved_entries picks the walker by the first bytes and unescapes the values last.
 */
#include <cstdint>
#include <cstring>

#include "params/parse.h"
#include "output/metadata.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

uint32_t le32(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A zero-terminated name within [p, end), or false.
bool exr_name(const unsigned char *&p, const unsigned char *end, std::string *out) {
  const void *zero = std::memchr(p, 0, size_t(end - p));
  if (!zero) return false;
  out->assign(reinterpret_cast<const char *>(p), size_t(static_cast<const unsigned char *>(zero) - p));
  p = static_cast<const unsigned char *>(zero) + 1;
  return true;
}

// The string attributes of an OpenEXR header; false when it is not one or is cut short.
bool exr_strings(const unsigned char *s, size_t n, entries *out) {
  // The attributes start after eight bytes, so a shorter input is refused before le32 reads from
  // it.
  if (n < 8 || le32(s) != 20000630u) return false;
  const unsigned char *p = s + 8, *end = s + n;
  while (p < end && *p) {
    std::string name, type;
    if (!exr_name(p, end, &name) || !exr_name(p, end, &type) || end - p < 4) return false;
    uint32_t size = le32(p);
    p += 4;
    // Compared with the bytes left, because adding a huge size to p first could overflow the
    // pointer.
    if (size > size_t(end - p)) return false;
    if (type == "string") out->emplace_back(name, std::string(reinterpret_cast<const char *>(p), size));
    p += size;
  }
  // The header must close with a zero byte before the end. Entries gathered before a failure stay
  // in the list, so the caller has to drop them.
  return p < end;
}

// "# key value" lines of a PPM header after its title line, up to the size line.
void ppm_entries(const char *s, size_t n, entries *out) {
  // Skips "P6" and its line feed, which the caller has already matched.
  size_t at = 3;
  for (bool title = true; at < n && s[at] == '#'; title = false) {
    const char *line = s + at;
    const void *nl = std::memchr(line, '\n', n - at);
    size_t len = nl ? size_t(static_cast<const char *>(nl) - line) : n - at;
    std::string text(line, len);
    if (!title && text.size() > 2 && text[1] == ' ') {
      // "# a b c" gives the key "a" and the value "b c"; a line without a second space is skipped.
      size_t space = text.find(' ', 2);
      if (space != std::string::npos) out->emplace_back(text.substr(2, space - 2), text.substr(space + 1));
    }
    at += len + 1;
  }
}

// tEXt chunks of a PNG: keyword, zero, text.
void png_entries(const unsigned char *s, size_t n, entries *out) {
  size_t pos = 8;
  // A chunk is passed only if it fits, so pos stays within n and the unsigned difference cannot
  // wrap; the caller guarantees the first 8 bytes.
  while (n - pos >= 12) {
    uint64_t len = be32(s + pos);
    if (len + 12 > n - pos) break;
    if (std::memcmp(s + pos + 4, "tEXt", 4) == 0) {
      const char *data = reinterpret_cast<const char *>(s + pos + 8);
      const void *zero = std::memchr(data, 0, size_t(len));
      if (zero) {
        size_t k = size_t(static_cast<const char *>(zero) - data);
        out->emplace_back(std::string(data, k), std::string(data + k + 1, size_t(len) - k - 1));
      }
    }
    if (std::memcmp(s + pos + 4, "IDAT", 4) == 0) break;  // the text chunks come first
    pos += size_t(len) + 12;
  }
}

// With duplicate keys the first entry wins; null when the key is absent.
const std::string *find(const entries &e, const char *key) {
  for (const auto &kv : e)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

bool is_ours(const entries &e) {
  const std::string *software = find(e, "software");
  if (!software) software = find(e, "Software");
  return software && *software == "abyssquester";
}

}  // namespace

bool parse_exr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz) {
  entries e;
  if (length < 0 || !exr_strings(reinterpret_cast<const unsigned char *>(source), size_t(length), &e) ||
      !is_ours(e))
    return false;
  const std::string *x = find(e, "view.real"), *y = find(e, "view.imag"), *r = find(e, "view.radius");
  return x && y && r && parse_view_texts(x->c_str(), y->c_str(), r->c_str(), cx, cy, cz);
}

entries parse_saved_entries(const char *source, int length) {
  entries e;
  if (length < 8) return e;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(source);
  const size_t n = size_t(length);
  static const unsigned char png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (n >= 18 && std::memcmp(source, "P6\n# abyssquester ", 18) == 0)
    ppm_entries(source, n, &e);
  else if (std::memcmp(s, png_signature, 8) == 0)
    png_entries(s, n, &e);
  else if (!exr_strings(s, n, &e))
    e.clear();
  if (!is_ours(e)) e.clear();
  // Every kind carries the header's entries as they were written: escaped.
  for (auto &kv : e) {
    // Unescaping works in place and cannot change the string's size, so the size is then cut to
    // the first zero byte.
    metadata_unescape(kv.second.data());
    kv.second.resize(std::strlen(kv.second.c_str()));
  }
  return e;
}
