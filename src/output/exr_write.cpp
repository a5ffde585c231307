/*
 * Builds an OpenEXR file in memory buffers and writes it in order: header, table of row offsets,
 * then one block per pixel row. exr_save is the upper layer: it turns the texture data and the
 * colour bytes into seven channels, the comment lines into attributes, and hands both to exr_write
 * between safe_file_begin and safe_file_end. exr_write computes sizes and offsets before any pixel
 * is written, so the header, the offset table and the row loop must agree on channel order and
 * sample sizes.
 */
#include "output/exr_write.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "output/safe_file.h"
#include "platform/logging.h"

namespace {

// Every number in the file is little-endian, whatever the machine.
struct exr_bytes {
  std::vector<unsigned char> b;
  void u8(unsigned v) { b.push_back((unsigned char)v); }
  void u16(unsigned v) {
    u8(v & 255);
    u8((v >> 8) & 255);
  }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) u8((v >> (8 * k)) & 255);
  }
  void u64(uint64_t v) {
    for (int k = 0; k < 8; ++k) u8(unsigned((v >> (8 * k)) & 255));
  }
  // Goes through the bits of the float, so that u32 fixes the byte order.
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void text(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    u8(0);
  }
  // name, type, size, then the value the caller appends
  void attribute(const std::string &name, const char *type, uint32_t size) {
    text(name);
    text(type);
    u32(size);
  }
};

}  // namespace

// Works on the bits alone: infinities and NaNs first, then overflow, then results below the normal
// half range, then normal halves. The sign is set aside and put back in each case.
unsigned short exr_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u, a = x & 0x7fffffffu;
  // A NaN keeps only its sign and gets one mantissa bit set, since an empty mantissa would make it
  // an infinity.
  if (a >= 0x7f800000u) return (unsigned short)(sign | 0x7c00u | (a > 0x7f800000u ? 0x200u : 0));
  if (a >= 0x477ff000u) return (unsigned short)(sign | 0x7c00u);  // rounds past 65504
  if (a < 0x38800000u) {
    // below the smallest normal half: a subnormal in units of 2^-24, or zero
    if (a < 0x33000000u) return (unsigned short)sign;
    const uint32_t m = (a & 0x7fffffu) | 0x800000u;
    // The float is m * 2^(e - 150) with e its exponent field, so in units of 2^-24 it is m >> (126
    // - e). For 2^-24 itself e is 103, the shift is 23 and r becomes 1. The range checks above
    // keep the shift between 14 and 24.
    const int shift = 126 - int(a >> 23);
    uint32_t r = m >> shift;
    const uint32_t rest = m & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rest > half || (rest == half && (r & 1))) ++r;
    return (unsigned short)(sign | r);
  }
  // Subtracting 112 << 23 changes the exponent bias from 127 to 15, and the shift drops 13
  // mantissa bits: 1.0f, 0x3f800000, becomes 0x3c00. When rounding up overflows the mantissa, the
  // carry raises the exponent, which is the right result.
  uint32_t r = (a - 0x38000000u) >> 13;
  const uint32_t rest = a & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (r & 1))) ++r;
  return (unsigned short)(sign | r);
}

bool exr_write(FILE *file, int width, int height, std::vector<exr_channel> channels,
               const std::vector<std::pair<std::string, std::string>> &attributes) {
  // The channel list and the pixel rows below both walk this sorted order, so it must not change
  // in between.
  std::sort(channels.begin(), channels.end(),
            [](const exr_channel &a, const exr_channel &b) { return a.name < b.name; });
  bool long_names = false;
  // Names above 31 bytes are only legal with the long-name flag in the version field.
  for (const auto &c : channels) long_names = long_names || c.name.size() > 31;
  for (const auto &a : attributes) long_names = long_names || a.first.size() > 31;
  exr_bytes h;
  h.u32(20000630);                        // magic
  h.u32(2 | (long_names ? 0x400u : 0u));  // version 2, single-part scanline
  // The size comes before the list, so it is worked out first: per channel the name, its zero byte
  // and 16 bytes of fields, plus the zero byte that ends the list. Channels R, G and B alone give
  // 1 + 3 * 18 = 55.
  uint32_t list = 1;
  for (const auto &c : channels) list += uint32_t(c.name.size() + 1 + 16);
  h.attribute("channels", "chlist", list);
  for (const auto &c : channels) {
    h.text(c.name);
    h.u32(uint32_t(c.type));
    h.u32(0);  // pLinear and three reserved bytes
    h.u32(1);  // x sampling
    h.u32(1);  // y sampling
  }
  h.u8(0);
  h.attribute("compression", "compression", 1);
  h.u8(0);  // none
  for (const char *window : {"dataWindow", "displayWindow"}) {
    h.attribute(window, "box2i", 16);
    h.u32(0);
    h.u32(0);
    // The window's corners are inclusive, hence the - 1.
    h.u32(uint32_t(width - 1));
    h.u32(uint32_t(height - 1));
  }
  h.attribute("lineOrder", "lineOrder", 1);
  h.u8(0);  // increasing y: top row first
  h.attribute("pixelAspectRatio", "float", 4);
  h.f32(1);
  h.attribute("screenWindowCenter", "v2f", 8);
  h.f32(0);
  h.f32(0);
  h.attribute("screenWindowWidth", "float", 4);
  h.f32(1);
  for (const auto &a : attributes) {
    h.attribute(a.first, "string", uint32_t(a.second.size()));
    // A string attribute has no zero byte at its end; its size field gives the length.
    h.b.insert(h.b.end(), a.second.begin(), a.second.end());
  }
  h.u8(0);  // end of header

  size_t row_bytes = 0;
  for (const auto &c : channels) row_bytes += size_t(width) * (c.type == exr_pixel_half ? 2 : 4);
  // Offsets count from the start of the file, and the table itself, 8 bytes a row, lies before the
  // first block. Each block is 8 bytes of row number and size plus the samples: with four float
  // and three half channels at width 100 a row takes 2200 bytes, so blocks start 2208 bytes apart.
  const uint64_t first = h.b.size() + 8 * uint64_t(height);
  for (int y = 0; y < height; ++y) h.u64(first + uint64_t(y) * (8 + row_bytes));
  if (std::fwrite(h.b.data(), 1, h.b.size(), file) != h.b.size()) return false;

  exr_bytes row;
  for (int y = 0; y < height; ++y) {
    row.b.clear();
    row.u32(uint32_t(y));
    row.u32(uint32_t(row_bytes));
    // Within a row the samples go channel by channel, not pixel by pixel.
    for (const auto &c : channels) {
      const float *v = c.values.data() + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        if (c.type == exr_pixel_half)
          row.u16(exr_half(v[x]));
        else
          row.f32(v[x]);
      }
    }
    if (std::fwrite(row.b.data(), 1, row.b.size(), file) != row.b.size()) return false;
  }
  return true;
}

bool exr_save(const char *name, int width, int height, const std::vector<float> &ida,
              const std::vector<unsigned char> &rgb, const char *comment) {
  const size_t w = size_t(width), h = size_t(height);
  if (ida.size() < w * h * 4 || rgb.size() < w * h * 3) {
    log_message(LOG_ERROR, "couldn't read the image back for: %s\n", name);
    return false;
  }
  static const char *const names[7] = {"iterations", "distance", "angle", "glitch", "R", "G", "B"};
  std::vector<exr_channel> channels;
  for (int c = 0; c < 7; ++c)
    channels.push_back({names[c], c < 4 ? exr_pixel_float : exr_pixel_half,
                        std::vector<float>(w * h)});
  // Undoes the sRGB transfer curve; a byte has just 256 values, so pow runs once per value rather
  // than per sample.
  float linear[256];
  for (int k = 0; k < 256; ++k) {
    double v = k / 255.0;
    linear[k] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  // The textures' rows run bottom to top, the file's top to bottom.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t from = (h - 1 - y) * w + x, to = y * w + x;
      for (size_t c = 0; c < 4; ++c) channels[c].values[to] = ida[from * 4 + c];
      for (size_t c = 0; c < 3; ++c) channels[4 + c].values[to] = linear[rgb[from * 3 + c]];
    }
  std::vector<std::pair<std::string, std::string>> attributes;
  // Splits each line at the first space after "# ": "# zoom 5" becomes key "zoom" with value "5".
  // The title line, lines without the "# " prefix and lines with no value are skipped.
  for (const char *line = comment; *line;) {
    const char *end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    std::string l(line, end);
    line = *end ? end + 1 : end;
    size_t space = l.find(' ', 2);
    if (l.rfind("# abyssquester ", 0) == 0 || l.rfind("# ", 0) != 0 || space == std::string::npos)
      continue;
    std::string key = l.substr(2, space - 2);
    // The format's own multi-part headers have an integer "version".
    if (key == "version") key = "software.version";
    attributes.emplace_back(key, l.substr(space + 1));
  }
  safe_file file;
  if (!safe_file_begin(&file, name)) return false;
  bool written = exr_write(file.file, width, height, std::move(channels), attributes);
  if (!written) log_message(LOG_ERROR, "error writing to file: %s\n", name);
  // Called after a failed write as well, with the outcome, so that the file begun above is
  // finished either way.
  bool saved = safe_file_end(&file, written);
  if (saved) log_message(LOG_NOTICE, "saved: %s\n", file.saved.c_str());
  return saved;
}
