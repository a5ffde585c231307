// The raw data saved as OpenEXR: the channels hold the ida texture's values exactly, the
// header carries the metadata, the file loads back as a view, and a standard reader takes
// it where one is installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <mpfr.h>

#include "gl_retry.h"
#include "output/exr_write.h"
#include "shell/save.h"
#include "params/parse.h"
#include "render/render_engine.h"
#include "shell/poll.h"

namespace {

constexpr int W = 64, H = 36;

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters. The casts
// come before the shifts because a top byte of 0x80 or more would not fit a signed int.
uint32_t le32(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One sign bit, five of exponent, ten of mantissa. Exponent 0 has no implied leading bit;
// otherwise 1024 is added to the mantissa, so 0x3800 (e = 14, m = 0) gives 1024 * 2^-11 = 0.5.
float half_to_float(uint16_t h) {
  int e = (h >> 10) & 31, m = h & 1023;
  float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 1024), e - 25);
  return h & 0x8000 ? -v : v;
}

// A reader of what exr_write writes (uncompressed single-part scanlines), written from
// the format's description: attributes by name, channels by name, top row first.
struct exr_file {
  // Stays false on every early return, when the other fields may be only partly filled.
  bool ok = false;
  int width = 0, height = 0;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::vector<float>> channels;
};

exr_file exr_read(const std::string &path) {
  exr_file f;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const unsigned char *s = reinterpret_cast<const unsigned char *>(bytes.data()), *p = s + 8;
  if (bytes.size() < 8 || le32(s) != 20000630u || (le32(s + 4) & 0xff) != 2) return f;
  // Channels with their pixel types in header order, which is the order of their data in a row.
  std::vector<std::pair<std::string, int>> list;
  // An attribute is a name and a type, each ended by a zero byte, then a four-byte size and the
  // value. An empty name ends the header.
  while (*p) {
    std::string name(reinterpret_cast<const char *>(p));
    p += name.size() + 1;
    std::string type(reinterpret_cast<const char *>(p));
    p += type.size() + 1;
    uint32_t size = le32(p);
    p += 4;
    // The value has no terminator, so its length comes from the attribute's size.
    if (type == "string") f.strings[name] = std::string(reinterpret_cast<const char *>(p), size);
    if (name == "compression" && *p != 0) return f;
    // The window is xMin, yMin, xMax, yMax with inclusive maxima, so a width of 64 is stored as
    // 63. The minima are taken to be 0.
    if (name == "dataWindow") {
      f.width = int(le32(p + 8)) + 1;
      f.height = int(le32(p + 12)) + 1;
    }
    // After the name's zero byte come 16 bytes, the pixel type first, hence 17 past the name's
    // length to the next entry. An empty name ends the list.
    for (const unsigned char *c = p; type == "chlist" && *c; c += std::strlen((const char *)c) + 17)
      list.emplace_back((const char *)c, int(le32(c + std::strlen((const char *)c) + 1)));
    p += size;
  }
  // Past the header's closing zero byte lies the table of row offsets, eight bytes for each row.
  ++p;
  for (auto &[name, type] : list) f.channels[name].resize(size_t(f.width) * size_t(f.height));
  for (int y = 0; y < f.height; ++y) {
    const unsigned char *row = s + le32(p + 8 * y);  // offsets below 4 GB
    if (int(le32(row)) != y) return f;
    // Skips the row's y coordinate and its byte count.
    row += 8;
    // A row holds all of one channel's pixels before the next channel's, so `row` simply runs on
    // through the list.
    for (auto &[name, type] : list)
      for (int x = 0; x < f.width; ++x) {
        float v;
        if (type == 1) {
          v = half_to_float(uint16_t(row[0] | row[1] << 8));
          row += 2;
        } else {
          uint32_t u = le32(row);
          // Copies the bits unchanged, which the bitwise comparison in the test relies on.
          std::memcpy(&v, &u, 4);
          row += 4;
        }
        f.channels[name][size_t(y) * size_t(f.width) + size_t(x)] = v;
      }
  }
  f.ok = true;
  return f;
}

}  // namespace

TEST(Exr, ChannelsAreTheIdaTextureAndTheHeaderTheView) {
  if (!log_target) log_target = stderr;
  gl_context ctx;
  if (!gl_context_begin_retry(&ctx, W, H, true)) GL_SKIP("no OpenGL context");
  DE = true;
  render s{};
  render_begin(&s);
  render_options o;
  render_options_init(&o);
  o.calculate_de = o.show_de = true;
  o.sharpness = 0.01;
  o.max_glitch = 0.02;
  o.max_blob = 1;
  o.width = o.win_width = W;
  o.height = o.win_height = H;
  mpfr_t cx, cy, r;
  // 53 bits is a double's precision, so the values set below are held exactly and can be compared
  // for equality after reloading.
  mpfr_inits2(53, cx, cy, r, (mpfr_ptr)nullptr);
  mpfr_set_d(cx, -0.7453, MPFR_RNDN);
  mpfr_set_d(cy, 0.1127, MPFR_RNDN);
  mpfr_set_d(r, 0.01, MPFR_RNDN);
  render_options_set_location(&o, cx, cy, r);
  struct poll *poll = poll_new(ctx.window, false, &o, 0.1, 1.0, nullptr, nullptr);
  poll->state = &s;
  render_hooks hooks = poll_hooks(poll);
  render_report report = render_do(&s, &o, &hooks);
  EXPECT_EQ(report.status, render_complete);
  std::vector<float> ida = render_get_ida(&s);
  std::vector<unsigned char> rgb = render_get_rgb(&s);
  char *comment = collect_metadata_to_string("# ", &o, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(comment, nullptr);
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("aq_exr_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "raw.exr").string();
  ASSERT_TRUE(exr_save(path.c_str(), W, H, ida, rgb, comment));
  std::free(comment);

  exr_file f = exr_read(path);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.width, W);
  ASSERT_EQ(f.height, H);
  const char *raw[4] = {"iterations", "distance", "angle", "glitch"};
  int escaped = 0, differ = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // the texture's bottom row is the file's last
      size_t t = size_t(H - 1 - y) * W + size_t(x), e = size_t(y) * W + size_t(x);
      // Compares bits, not values: equal NaNs match and 0 differs from -0. Mismatches are counted
      // so that a bad file gives one failure, not up to 9216.
      for (int c = 0; c < 4; ++c)
        differ += std::memcmp(&ida[t * 4 + size_t(c)], &f.channels[raw[c]][e], 4) != 0;
      escaped += ida[t * 4] > 0;
      // colour in linear light: back to the byte within half precision
      for (int c = 0; c < 3; ++c) {
        // Undoes the sRGB decoding: byte 128 is about 0.216 in linear light and comes back as
        // about 128.
        double v = f.channels[std::string(1, "RGB"[c])][e];
        double srgb = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        EXPECT_NEAR(srgb * 255, rgb[t * 3 + size_t(c)], 0.6) << x << "," << y;
      }
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(escaped, W * H / 4);  // a view with both escaped and interior pixels
  EXPECT_LT(escaped, W * H);
  EXPECT_EQ(f.strings["software"], "abyssquester");
  EXPECT_EQ(f.strings["software.version"], ABYSSQUESTER_VERSION);
  EXPECT_EQ(f.strings["image.width"], std::to_string(W));

  // It loads back as a parameter file, to the exact view.
  mpfr_t lx, ly, lr;
  mpfr_inits2(53, lx, ly, lr, (mpfr_ptr)nullptr);
  ASSERT_TRUE(load_parameter_file(path.c_str(), lx, ly, lr));
  EXPECT_TRUE(mpfr_equal_p(lx, cx) && mpfr_equal_p(ly, cy) && mpfr_equal_p(lr, r));
  mpfr_clears(lx, ly, lr, cx, cy, r, (mpfr_ptr)nullptr);

  // The format's own tools read the header and every pixel, where they are installed.
  if (std::system("command -v exrheader >/dev/null && command -v exrmaketiled >/dev/null") == 0) {
    std::string tiled = (dir / "tiled.exr").string();
    EXPECT_EQ(std::system(("exrheader '" + path + "' >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("exrmaketiled '" + path + "' '" + tiled + "' >/dev/null").c_str()), 0);
  }
  fs::remove_all(dir);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // `poll` holds the address of `s`, so it goes first. The error check above needs the context
  // still current.
  poll_delete(poll);
  render_options_end(&o);
  render_end(&s);
  gl_context_end(&ctx);
}
