/*
 * Builds small PNG, GIF and EXR images in memory and checks the views and saved entries read from
 * them. Each format has helpers that nest: a record or text becomes a chunk, extension or
 * attribute, and those are joined into a file. The tests reorder, damage or shorten these strings
 * before passing them to parse_bytes or entries_of. Cutting a file at each length looks for reads
 * past its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "output/crc.h"
#include "unit/parse_view.h"

namespace {

const parse_log_environment log_setup;

// PNG stores numbers with the highest byte first: 13 becomes 0, 0, 0, 13.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the CRC covers type and data. Flipping the CRC's lowest
// bit makes a mismatch certain without touching the content.
std::string png_chunk(const std::string &type, const std::string &data, bool good_crc = true) {
  std::string td = type + data;
  uint32_t c = crc(reinterpret_cast<const unsigned char *>(td.data()), td.size());
  return be32(uint32_t(data.size())) + td + be32(good_crc ? c : c ^ 1);
}

// The zero byte between keyword and text is added as a one-character string, because the literal
// "\0" would append nothing.
std::string text_chunk(const std::string &keyword, const std::string &text, bool good_crc = true) {
  return png_chunk("tEXt", keyword + std::string(1, '\0') + text, good_crc);
}

// The header describes a 1 by 1 image of 8-bit RGB. Its length of 13 is given because the data
// starts with a zero byte, where a plain literal would end.
const std::string png_start = std::string("\x89PNG\r\n\x1a\n", 8) +
                              png_chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
const std::string png_end = png_chunk("IEND", "");
const std::string software = text_chunk("Software", "abyssquester");
const std::string title = text_chunk("Title", "-7.5e-01 + 1e-1 i @ 1e-20");

// The defaults form a usable view with centre -0.5, 0 and radius 1.5, so a test changes just the
// field it is about.
struct gif_record {
  uint16_t type = 0;
  double xmin = -2, xmax = 1, ymin = -1.5, ymax = 1.5;
};


// One application extension with the record in a 96-byte sub-block.
std::string gif_extension(const gif_record &r) {
  // Bytes not set below stay zero. The name takes 8 bytes with its closing zero, the type sits at
  // 10 and 11 with the low byte first, and the six doubles fill 12 to 59.
  std::string block(96, '\0');
  std::memcpy(block.data(), "Fractal", 8);
  block[10] = char(r.type & 0xff);
  block[11] = char(r.type >> 8);
  const double coords[6] = {r.xmin, r.xmax, r.ymin, r.ymax, 0.25, 0.5};
  std::memcpy(block.data() + 12, coords, sizeof coords);  // little-endian host
  block[78] = char(2004 & 0xff);
  block[79] = char(2004 >> 8);
  // The literal is split after \x0b because the f of fractint001 would otherwise be read as
  // another hex digit. 0x0b is the length of that name, 96 the size of the sub-block, and the last
  // zero ends the chain of sub-blocks.
  return std::string("!\xff\x0b" "fractint001", 14) + char(96) + block + std::string(1, '\0');
}

// The 13 bytes are the signature and a screen descriptor for 1 by 1 pixels without a global colour
// table. The semicolon is the GIF trailer.
std::string gif_file(const std::string &extensions) {
  return std::string("GIF89a\1\0\1\0\0\0\0", 13) + extensions + ";";
}

// Every prefix of the file must fail or succeed without reading past its end.
void parse_every_prefix(const std::string &bytes) {
  // The whole file is left out; capture_log keeps the warnings about cut files out of the test
  // output.
  for (size_t n = 0; n < bytes.size(); ++n) {
    view_triple v;
    capture_log(LOG_DEBUG, [&] { parse_bytes(bytes.substr(0, n), v); });
  }
}

}  // namespace

TEST(ParsePng, SoftwareAndTitleInEitherOrder) {
  // With the title first, the view can't be accepted until the software chunk has been seen, here
  // behind image data.
  for (const std::string &png : {png_start + software + title + png_end,
                                 png_start + title + png_chunk("IDAT", "xyz") + software + png_end}) {
    view_triple v;
    ASSERT_TRUE(parse_bytes(png, v));
    EXPECT_TRUE(view_equals(v.cx, "-0.75"));
    EXPECT_TRUE(view_equals(v.cy, "0.1"));
    EXPECT_TRUE(view_equals(v.cz, "1e-20"));
    // The radius stands last in the title, yet it sets the precision of the centre: 1e-20 needs 83
    // bits.
    EXPECT_EQ(mpfr_get_prec(v.cx), 83);
  }
}

TEST(ParsePng, CrcMismatchOnlyWarns) {
  view_triple v;
  std::string png = png_start + software + text_chunk("Title", "1 + 2 i @ 3", false) + png_end;
  std::string log = capture_log(LOG_WARN, [&] { EXPECT_TRUE(parse_bytes(png, v)); });
  EXPECT_EQ(log.rfind("WARN\tPNG CRC mismatch: ", 0), 0u) << log;
  EXPECT_TRUE(view_equals(v.cz, "3"));
}

TEST(ParsePng, RejectedFiles) {
  // The software text must match exactly, so one trailing space is enough to reject the file. The
  // first title decides: a later one that would scan does not replace it.
  struct {
    const char *what;
    std::string png;
  } rows[] = {
      {"another program's software", png_start + text_chunk("Software", "someother") + title},
      {"software with a further byte", png_start + text_chunk("Software", "abyssquester ") + title},
      {"software keyword is no title",
       png_start + software + text_chunk("Software", "1 + 2 i @ 3") + png_end},
      {"first title does not scan", png_start + text_chunk("Title", "1 + 2 i") + software +
                                        text_chunk("Title", "1 + 2 i @ 3")},
      {"title with unusable radius", png_start + software + text_chunk("Title", "1 + 2 i @ -3")},
      {"no title", png_start + software + png_end},
      {"keyword without its zero byte", png_start + software + png_chunk("tEXt", "Title")},
      {"signature only", png_start.substr(0, 8)},
  };
  for (const auto &row : rows) {
    view_triple v;
    capture_log(LOG_WARN, [&] { EXPECT_FALSE(parse_bytes(row.png, v)) << row.what; });
  }
}

TEST(ParsePng, TruncatedChunksWarnAndFail) {
  // There is no end chunk here, so dropping one byte cuts the title's CRC. Unlike a wrong CRC, a
  // short chunk makes the parse fail.
  std::string png = png_start + software + title;
  view_triple v;
  std::string log =
      capture_log(LOG_WARN, [&] { EXPECT_FALSE(parse_bytes(png.substr(0, png.size() - 1), v)); });
  EXPECT_EQ(log, "WARN\tPNG truncated?\n");
  // A length field near 2^32 must not wrap around the bounds check.
  log = capture_log(LOG_WARN, [&] {
    // In 32-bit arithmetic 0xfffffff8 plus the 12 bytes of length, type and CRC is 4, which would
    // seem to fit.
    EXPECT_FALSE(parse_bytes(png_start + be32(0xfffffff8u) + "tEXtSoftware", v));
  });
  EXPECT_EQ(log, "WARN\tPNG truncated?\n");
  parse_every_prefix(png + png_end);
}

TEST(ParseGif, RecordGivesDoublePrecisionView) {
  gif_record r;
  r.type = 4;
  r.xmin = -2.5;
  r.xmax = 1.5;
  r.ymin = 1.25;  // swapped: the radius is the same
  r.ymax = -1.0;
  view_triple v;
  ASSERT_TRUE(parse_bytes(gif_file(gif_extension(r)), v));
  EXPECT_EQ(mpfr_get_prec(v.cx), 53);
  EXPECT_EQ(mpfr_get_prec(v.cz), 53);
  // The values are sums and halves that binary holds exactly, so equality is right: (-2.5 + 1.5) /
  // 2 = -0.5, (1.25 - 1) / 2 = 0.125 and 2.25 / 2 = 1.125.
  EXPECT_EQ(mpfr_get_d(v.cx, MPFR_RNDN), -0.5);
  EXPECT_EQ(mpfr_get_d(v.cy, MPFR_RNDN), 0.125);
  EXPECT_EQ(mpfr_get_d(v.cz, MPFR_RNDN), 1.125);
}

TEST(ParseGif, UnusableRecordsAreSkipped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  gif_record julia, flat, wide, lost, huge, good;
  julia.type = 1;
  flat.ymin = flat.ymax = 0.5;
  wide.ymax = inf;
  lost.xmin = nan;
  // The sum 2e308 is above the largest double, about 1.8e308, although each end is finite.
  huge.xmin = huge.xmax = 1e308;  // the centre overflows
  // This centre of 0.5 differs from the default -0.5, so the check below shows that the view came
  // from the later extension.
  good.xmin = 0;
  good.xmax = 1;
  for (const gif_record &bad : {julia, flat, wide, lost, huge}) {
    view_triple v;
    EXPECT_FALSE(parse_bytes(gif_file(gif_extension(bad)), v));
    // A later extension still counts.
    ASSERT_TRUE(parse_bytes(gif_file(gif_extension(bad) + gif_extension(good)), v));
    EXPECT_EQ(mpfr_get_d(v.cx, MPFR_RNDN), 0.5);
  }
}

TEST(ParseGif, RecordsNearTheEndAreNotRead) {
  std::string gif = gif_file(gif_extension(gif_record()));
  parse_every_prefix(gif);
  view_triple v;
  EXPECT_FALSE(parse_bytes("GIF", v));
  // The application name is there, but only 80 bytes follow, fewer than the 96 of a full record.
  EXPECT_FALSE(parse_bytes(std::string("GIF89a") + "fractint001" + std::string(80, '\x50'), v));
}

namespace {

// EXR stores numbers with the lowest byte first, the reverse of be32.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Name and type each end in a zero byte; the value has none and is bounded by the size before it.
std::string exr_string(const std::string &name, const std::string &value) {
  return name + '\0' + "string" + '\0' + le32(uint32_t(value.size())) + value;
}

// A header as the program writes it, cut after the attributes (readers need no more).
std::string exr_file(const std::string &attributes) {
  // The single zero after the attributes is an empty name, which ends the header.
  return le32(20000630) + le32(2) + attributes + '\0' + std::string(8, '\0');
}

// parse_saved_entries on an exact heap copy, as parse_bytes does for parse().
std::vector<std::pair<std::string, std::string>> entries_of(const std::string &bytes) {
  char *buffer = static_cast<char *>(std::malloc(bytes.size() + 1));
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  auto e = parse_saved_entries(buffer, int(bytes.size()));
  // The buffer goes before the entries are returned, so they must own their text and not point
  // into it.
  std::free(buffer);
  return e;
}

}  // namespace

// The colour settings load back from the entries of each of our image kinds; other files
// and other programs' images give none, and no prefix of a file reads past its end.
TEST(ParseSaved, EntriesOfOurPpmPngAndExrImages) {
  using entries = std::vector<std::pair<std::string, std::string>>;
  const entries want = {{"software", "abyssquester"}, {"colour.palette", "fire"}};
  const std::string exr = exr_file(exr_string("software", "abyssquester") +
                                   exr_string("colour.palette", "fire") +
                                   exr_string("view.real", "-7.5e-01") +
                                   exr_string("view.imag", "1e-1") +
                                   exr_string("view.radius", "1e-20"));
  // PNG entries come in chunk order, and Software and software stay separate keys. In a PPM the
  // comment with the view gives no entry. Escapes are undone from left to right: in the filename,
  // \\x is a backslash and an x, while the \x01 after it is one byte.
  const struct {
    std::string bytes;
    entries expect;
  } cases[] = {
      {"P6\n# abyssquester -7.5e-01 + 1e-1 i @ 1e-20\n# software abyssquester\n"
       "# colour.palette fire\n1 1\n255\n\0\0\0",
       want},
      {png_start + software + title + text_chunk("software", "abyssquester") +
           text_chunk("colour.palette", "fire") + png_end,
       {{"Software", "abyssquester"}, {"Title", "-7.5e-01 + 1e-1 i @ 1e-20"},
        {"software", "abyssquester"}, {"colour.palette", "fire"}}},
      {exr_file(exr_string("software", "abyssquester") + exr_string("colour.palette", "fire")), want},
      {exr_file(exr_string("software", "another") + exr_string("colour.palette", "fire")), {}},
      {"colour.palette fire\n", {}},
      {"P6\n# abys", {}},
      // values come back as they were before the header escaped them
      {"P6\n# abyssquester 0 + 0 i @ 1\n# software abyssquester\n# filename a\\nb,\\\\x\\x01.kfr\n1 1\n255\n\0\0\0",
       {{"software", "abyssquester"}, {"filename", "a\nb,\\x\x01.kfr"}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(entries_of(c.bytes), c.expect) << c.bytes;
    for (size_t n = 0; n < c.bytes.size(); ++n) entries_of(c.bytes.substr(0, n));
  }
  view_triple v;
  ASSERT_TRUE(parse_bytes(exr, v));
  // An exact comparison with the double nearest to 1e-20, which a radius kept to many more bits
  // would fail. -0.75 is exact at either precision.
  EXPECT_EQ(mpfr_cmp_d(v.cz, 1e-20), 0);
  EXPECT_EQ(mpfr_cmp_d(v.cx, -0.75), 0);
  parse_every_prefix(exr);
}
