/*
 * Pins the exact text of image file names and of the metadata block that describes a view. The
 * first tests drive a filename or a metadata list directly. The MetadataTest cases start from the
 * options filled in by SetUp, change a few fields, and compare the string from
 * collect_metadata_to_string, either whole or by searching it for lines. Zoom and tiling state has
 * to be begun and stepped before it is collected, and ended afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mpfr.h>

#include "output/filename.h"
#include "platform/logging.h"
#include "output/metadata.h"
#include "shell/save.h"
#include "render/render_options.h"
#include "shell/tiling.h"
#include "shell/zoom.h"

namespace {

// Takes ownership of s: the text is copied and the C string freed, so a call result can go
// straight into an expectation. Null turns into "(null)" and shows up as a mismatch instead of a
// crash.
std::string take(char *s) {
  std::string r = s ? s : "(null)";
  free(s);
  return r;
}

TEST(Filename, ScreenshotAndTiledForms) {
  filename f{};
  // struct tm counts years from 1900 and months from 0, so 115 and 2 mean March 2015.
  f.tm.tm_year = 115;
  f.tm.tm_mon = 2;
  f.tm.tm_mday = 7;
  f.tm.tm_hour = 14;
  f.tm.tm_min = 5;
  f.tm.tm_sec = 9;
  struct {
    int seq, x, y;
    const char *name;
  } cases[] = {
      {0, 0, 0, "abyssquester_2015-03-07_14-05-09_0000_00_00.ppm"},
      {2, -1, -1, "abyssquester_2015-03-07_14-05-09_0002.ppm"},
      {12, 3, 1, "abyssquester_2015-03-07_14-05-09_0012_01_03.ppm"},
      {10000, -1, -1, "abyssquester_2015-03-07_14-05-09_10000.ppm"},
      {123456, 100, 250, "abyssquester_2015-03-07_14-05-09_123456_250_100.ppm"},
      // Only both -1 make a screenshot name.
      {1, -1, 0, "abyssquester_2015-03-07_14-05-09_0001_00_-1.ppm"},
  };
  // The name puts y before x: x 3, y 1 ends in _01_03. The widths are minimums, so sequence 123456
  // and tile 250 are written in full rather than cut.
  for (auto c : cases) EXPECT_EQ(take(filename_name(&f, "ppm", c.seq, c.x, c.y)), c.name);
}

TEST(Filename, BeginStampsTheCurrentTime) {
  filename f;
  // The clock is read before and after the call, so the check holds even if a second ticks over in
  // between.
  time_t before = time(nullptr);
  filename_begin(&f);
  EXPECT_GE(f.t, before);
  EXPECT_LE(f.t, time(nullptr));
  std::string a = take(filename_name(&f, "ppm", 0, -1, -1));
  EXPECT_EQ(a.rfind("abyssquester_", 0), 0u);
  // Both names carry the same stamp because the time is taken once, in filename_begin, and not for
  // each name.
  EXPECT_EQ(a, take(filename_name(&f, "ppm", 0, -1, -1)));
}

std::vector<std::string> keys(metadata *s) {
  std::vector<std::string> k;
  // head and tail are sentinels without an entry of their own, so the walk starts after one and
  // stops at the other. An empty list gives no keys.
  for (metadata_node *n = s->head.next; n != &s->tail; n = n->next) k.push_back(n->key);
  return k;
}

TEST(Metadata, ListKeepsInsertionOrder) {
  metadata *s = metadata_new();
  EXPECT_EQ(metadata_strlen(s, "# "), 0u);
  // The length leaves out the terminator, so an empty list still needs a buffer of one byte. The
  // 'x' proves that the terminator is really written.
  char empty[1] = {'x'};
  EXPECT_TRUE(metadata_string(s, "# ", empty, 1));
  EXPECT_EQ(empty[0], 0);
  metadata_update(s, "a", "1");
  metadata_update(s, "b", "2");
  metadata_update(s, "c", "3");
  // Updating a key that is already there replaces its value and leaves its position alone, so b
  // stays between a and c.
  metadata_update(s, "b", "two");
  EXPECT_EQ(keys(s), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_STREQ(metadata_lookup(s, "b"), "two");
  EXPECT_EQ(metadata_lookup(s, "z"), nullptr);
  EXPECT_EQ(metadata_lookup(s, "B"), nullptr);
  size_t n = metadata_strlen(s, "# ");
  EXPECT_EQ(n, std::string("# a 1\n# b two\n# c 3\n").size());
  std::vector<char> buf(n + 1);
  EXPECT_TRUE(metadata_string(s, "# ", buf.data(), buf.size()));
  EXPECT_STREQ(buf.data(), "# a 1\n# b two\n# c 3\n");
  // The text is 6 + 8 + 6 = 20 characters and needs 21 bytes. With 20 the call reports failure but
  // still leaves a terminated string, cut to 19 characters.
  EXPECT_FALSE(metadata_string(s, "# ", buf.data(), n));  // no room for the terminator
  EXPECT_EQ(strlen(buf.data()), n - 1);
  metadata_remove(s, "b");
  // Removing an unknown key changes nothing.
  metadata_remove(s, "nope");
  EXPECT_EQ(keys(s), (std::vector<std::string>{"a", "c"}));
  metadata_remove(s, "a");
  metadata_remove(s, "c");
  // Once the last entry is gone the two sentinels must point at each other again, as in a new
  // list.
  EXPECT_EQ(s->head.next, &s->tail);
  EXPECT_EQ(s->tail.prev, &s->head);
  metadata_delete(s);
}

TEST(Metadata, InsertAfterAnAnchor) {
  metadata *s = metadata_new();
  metadata_update(s, "a", "1");
  metadata_update(s, "c", "3");
  metadata_insert_after(s, "a", "b", "2");       // between two
  metadata_insert_after(s, "c", "d", "4");       // after the last
  metadata_insert_after(s, "missing", "e", "5");  // no anchor: at the end
  // A null anchor also means the end, so f lands behind e.
  metadata_insert_after(s, nullptr, "f", "6");
  metadata_insert_after(s, "f", "a", "one");      // a key already there stays in place
  EXPECT_EQ(keys(s), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_STREQ(metadata_lookup(s, "a"), "one");
  metadata_delete(s);
}

// Gives each test fresh options for the same 1280 x 720 view. The centre and radius are exactly
// representable in binary, so their printed digits are predictable.
struct MetadataTest : testing::Test {
  render_options o;
  void SetUp() override {
    log_target = stderr;
    render_options_init(&o);
    mpfr_set_d(o.centerx, -0.75, MPFR_RNDN);
    mpfr_set_d(o.centery, 0, MPFR_RNDN);
    mpfr_set_d(o.radius, 2, MPFR_RNDN);
    o.width = 1280;
    o.height = 720;
    o.calculate_de = o.show_de = true;
    o.series_approx = true;
    o.max_glitch = 0.02;
    o.max_blob = 1;
    o.sharpness = 0.01;
  }
  void TearDown() override {
    render_options_end(&o);
  }
};

TEST_F(MetadataTest, ScreenshotOfTheDefaultView) {
  // The derived entries follow from the options: the aspect is 1280 / 720 = 1.777778, the pixel
  // count 1280 * 720 = 921600, and the pixel spacing twice the radius over the height, 4 / 720 =
  // 5.56e-03. The whole string is compared, so a new, renamed or moved key has to be changed here
  // too.
  std::string want = std::string("# abyssquester -7.5000000000000000e-01 + 0.0000000000000000e+00 i @ 2.0000000000000000e+00\n") +
                     "# software abyssquester\n"
                     "# version " ABYSSQUESTER_VERSION "\n"
                     "# view.real -7.5000000000000000e-01\n"
                     "# view.imag 0.0000000000000000e+00\n"
                     "# view.radius 2.0000000000000000e+00\n"
                     "# view.aspect 1.777778\n"
                     "# image.width 1280\n"
                     "# image.height 720\n"
                     "# image.pixels 921600\n"
                     "# calc.escaperadius 602.833931527923\n"
                     "# calc.pixelspacing 5.5555555555555558e-03\n"
                     "# calc.fp fp32\n"
                     "# calc.perturb no\n"
                     "# calc.perturb.approx yes\n"
                     "# calc.perturb.refcount 0\n"
                     "# calc.perturb.maxglitch 2.0000000000000000e-02\n"
                     "# calc.perturb.maxblob 1\n"
                     "# calc.sharpness 1.0000000000000000e-02\n"
                     "# calc.distanceestimate yes\n"
                     "# colour.distanceestimate yes\n"
                     "# colour.weight 0.0000000000000000e+00\n"
                     "# colour.showglitches no\n"
                     "# zoom no\n"
                     "# tiling no\n"
                     "# calc.perturb.bla no\n";
  // With no tiling, zoom or stats passed, the first two shrink to a single "no" line and the stats
  // lines disappear, as does the file name line while no name is set. Pass -1 is written as a
  // refcount of 0.
  EXPECT_EQ(take(collect_metadata_to_string("# ", &o, nullptr, nullptr, -1, nullptr)), want);
}

TEST_F(MetadataTest, ZoomTilingFileAndStatsEntries) {
  o.filename = "some/dir/view.aq.txt";
  o.method = render_method_fpxx;
  o.weight = -1.5;
  o.show_glitches = true;
  render_stats stats{result_glitch, 1234.5, 60, 39.5, 0.5};
  zoom z;
  zoom_begin(&z, 3, o.centerx, o.centery);
  // Frames count from 0, so two steps reach frame 1 of 3.
  zoom_next(&z);
  zoom_next(&z);
  tiling t;
  tiling_begin(&t, 2, 3, 1280, 720, o.centerx, o.centery, o.radius);
  // Tiles run along a row before moving down: with 2 columns the three steps visit column 0 and 1
  // of row 0, then column 0 of row 1.
  tiling_next(&t);
  tiling_next(&t);
  tiling_next(&t);
  std::string s = take(collect_metadata_to_string("", &o, &t, &z, 4, &stats));
  zoom_end(&z);
  tiling_end(&t);
  const char *want =
      "abyssquester -7.5000000000000000e-01 + 0.0000000000000000e+00 i @ 2.0000000000000000e+00\n"
      "software abyssquester\n"
      "version " ABYSSQUESTER_VERSION "\n"
      "filename view.aq.txt\n"
      "view.real -7.5000000000000000e-01\n";
  EXPECT_EQ(s.substr(0, strlen(want)), want);
  // The leading newline ties each match to the start of a line, and an entry holding several lines
  // also fixes their order and that nothing stands between them.
  for (const char *line :
       {"\ncalc.fp fp64\ncalc.perturb yes\n", "\ncalc.perturb.refcount 4\n",
        "\ncolour.weight -1.5000000000000000e+00\ncolour.showglitches yes\nzoom yes\n"
        "zoom.real -7.5000000000000000e-01\nzoom.imag 0.0000000000000000e+00\nzoom.radius 6.4000000000000000e+01\nzoom.frame 1\nzoom.frames 3\n"
        "tiling yes\ntiling.real -7.5000000000000000e-01\ntiling.imag 0.0000000000000000e+00\ntiling.radius 2.0000000000000000e+00\n"
        "tiling.cols 2\ntiling.rows 3\ntiling.col 0\ntiling.row 1\n"
        "stats.result glitch\nstats.maxiters 1234.500000\nstats.exterior 60.000000\n"
        "stats.interior 39.500000\nstats.glitch 0.500000\ncalc.perturb.bla no\n"})
    EXPECT_NE(s.find(line), std::string::npos) << line;
  EXPECT_EQ(s.back(), '\n');
  // find returns the first match, so this shows both that the line closes the text, even after the
  // stats, and that it occurs once.
  EXPECT_EQ(s.find("calc.perturb.bla no\n"), s.size() - strlen("calc.perturb.bla no\n"));
}

TEST_F(MetadataTest, RefcountAndMethodNames) {
  struct {
    render_method_t method;
    int pass;
    const char *line;
  } cases[] = {
      {render_method_fpxx, -1, "# calc.perturb.refcount 0\n"},
      {render_method_fpxx, 1, "# calc.perturb.refcount 1\n"},
      {render_method_fpxx, 3, "# calc.perturb.refcount 3\n"},
      {render_method_fp64, 7, "# calc.perturb.refcount 0\n"},
      {render_method_fp64, 0, "# calc.fp fp64\n# calc.perturb no\n"},
  };
  // The refcount follows the pass for render_method_fpxx, with a negative pass written as 0. For
  // render_method_fp64 it stays 0 even at pass 7.
  for (auto c : cases) {
    o.method = c.method;
    std::string s = take(collect_metadata_to_string("# ", &o, nullptr, nullptr, c.pass, nullptr));
    EXPECT_NE(s.find(c.line), std::string::npos) << c.line;
  }
  // A file name without a directory is kept whole.
  o.filename = "plain.ppm";
  std::string s = take(collect_metadata_to_string("# ", &o, nullptr, nullptr, 0, nullptr));
  EXPECT_NE(s.find("\n# version " ABYSSQUESTER_VERSION "\n# filename plain.ppm\n# view.real "),
            std::string::npos);
}

TEST_F(MetadataTest, DeepViewKeepsEveryDigit) {
  // mpfr_set_prec throws the old value away, so the precision has to be changed before the centre
  // is set.
  mpfr_set_prec(o.centerx, 200);
  mpfr_set_str(o.centerx, "-1.25000000000000000000000000000000000000000000001", 10, MPFR_RNDN);
  mpfr_set_str(o.radius, "1e-40", 10, MPFR_RNDN);
  std::string s = take(collect_metadata_to_string("# ", &o, nullptr, nullptr, 0, nullptr));
  char *title = nullptr, *real = nullptr;
  mpfr_asprintf(&title, "# abyssquester %Re + %Re i @ %Re\n", o.centerx, o.centery, o.radius);
  mpfr_asprintf(&real, "%Re", o.centerx);
  EXPECT_EQ(s.rfind(title, 0), 0u);
  // 200 bits need far more than the 17 digits of a double.
  EXPECT_GT(strlen(real), 60u);
  // Strings from mpfr_asprintf come from MPFR's allocator and go back through mpfr_free_str,
  // unlike the ones that take releases with free.
  mpfr_free_str(title);
  EXPECT_NE(s.find(std::string("\n# view.real ") + real + "\n"), std::string::npos);
  mpfr_free_str(real);
  mpfr_t back;
  mpfr_init2(back, 200);
  size_t at = s.find("# view.real ") + strlen("# view.real ");
  // Reading the printed digits back at the same 200 bits must give the identical number, which is
  // what lets a saved view be reopened in place.
  mpfr_set_str(back, s.substr(at, s.find('\n', at) - at).c_str(), 10, MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(back, o.centerx));
  mpfr_clear(back);
  // Twice the radius over the height is 2e-40 / 720 = 2.78e-43. Only the leading digits are
  // compared here, not the exponent.
  EXPECT_NE(s.find("# calc.pixelspacing 2.77777777777777"), std::string::npos) << s;
}

TEST_F(MetadataTest, OddFileNamesStayOneLineEachAndReadBack) {
  // Every byte a file name can hold, the line ends and the escape mark among them.
  std::string name = "x";
  // The slash is left out because only the part after the last one is written, and 0 because it
  // would end the C string.
  for (int c = 1; c < 256; ++c)
    if (c != '/') name += char(c);
  name += "\\x41\\";  // text that looks like an escape must come back as itself
  o.filename = name.c_str();
  std::string s = take(collect_metadata_to_string("# ", &o, nullptr, nullptr, 0, nullptr));
  size_t lines = 0;
  // Each step jumps past the next newline, so the loop relies on the text ending with one: a
  // failed find plus 1 would wrap to 0 and start over.
  for (size_t at = 0; at < s.size(); at = s.find('\n', at) + 1, ++lines)
    EXPECT_EQ(s.compare(at, 2, "# "), 0) << s.substr(at, 40);
  // The default view has 26 lines and the file name adds one. A raw newline in the name would
  // raise the count.
  EXPECT_EQ(lines, 27u);  // the title and one line per key, as for a plain name
  size_t at = s.find("\n# filename ") + strlen("\n# filename ");
  std::string value = s.substr(at, s.find('\n', at) - at);
  EXPECT_EQ(value.find_first_of("\r\t"), std::string::npos);
  // Unescaping happens in place and can shorten the text, while the std::string keeps its old
  // length. The comparison therefore goes through c_str(), which stops at the new terminator.
  metadata_unescape(value.data());
  EXPECT_EQ(std::string(value.c_str()), name);
  // name is destroyed before TearDown runs, so the options must not keep pointing into it.
  o.filename = nullptr;
}

TEST_F(MetadataTest, PixelCountOfAnImageBeyondAnInt) {
  // 64000 * 64000 is 4096000000, beyond the 2147483647 a 32-bit int can hold, so the product must
  // be formed in a wider type.
  o.width = 64000;
  o.height = 64000;
  std::string s = take(collect_metadata_to_string("# ", &o, nullptr, nullptr, 0, nullptr));
  EXPECT_NE(s.find("\n# image.pixels 4096000000\n"), std::string::npos);
}

}  // namespace
