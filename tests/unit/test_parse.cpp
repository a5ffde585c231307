/*
 * Checks the way from a file on disk to a parsed view: loading, cutting text into pieces, choosing
 * the precision and reading the numbers. Files are made by temp_file and removed by the test that
 * asked for them. Texts that need no file go through parse_bytes into a view_triple, whose cx, cy
 * and cz are then compared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "unit/parse_view.h"

namespace {

const parse_log_environment log_setup;

// mkstemp replaces the six X characters in place and creates the file, so the name must be a
// writable array. Writing by size keeps zero bytes in the content. EXPECT is used because ASSERT
// can't return from a function that has a value to return.
std::string temp_file(const std::string &content) {
  char name[] = "/tmp/aq_parse_XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  return name;
}

}  // namespace

TEST(ParsePrecision, RadiusValidityAndCentrePrecision) {
  mpfr_t r;
  mpfr_init2(r, 53);
  struct {
    const char *radius;
    mpfr_prec_t bits;
  } rows[] = {{"2", 53}, {"7.275957614183426e-12", 53} /* 2^-37 */,
              {"3.637978807091713e-12", 54} /* 2^-38 */, {"1e-20", 83}, {"1e-100", 349}};
  // The rows fit a floor of 53 bits and otherwise 16 bits more than the radius has binary places:
  // 1e-20 is about 2^-66.4, rounded up to 67, and 67 + 16 = 83.
  for (const auto &row : rows) {
    mpfr_set_str(r, row.radius, 10, MPFR_RNDN);
    EXPECT_TRUE(radius_is_valid(r)) << row.radius;
    EXPECT_EQ(precision_for_radius(r), row.bits) << row.radius;
  }
  for (const char *bad : {"0", "-0", "-1", "inf", "-inf", "nan"}) {
    mpfr_set_str(r, bad, 10, MPFR_RNDN);
    EXPECT_FALSE(radius_is_valid(r)) << bad;
  }
  mpfr_clear(r);
}

// The cursor carries the position from call to call. Two separators in a row give an empty piece,
// and the last piece sets the cursor to null, so a loop can run until null comes back.
TEST(ParseHelpers, SeparatorCutsAndEndsWithNull) {
  char text[] = "a/b//c";
  char *cursor = text;
  EXPECT_STREQ(parse_separator(&cursor, '/'), "a");
  EXPECT_STREQ(parse_separator(&cursor, '/'), "b");
  EXPECT_STREQ(parse_separator(&cursor, '/'), "");
  EXPECT_STREQ(parse_separator(&cursor, '/'), "c");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(parse_separator(&cursor, '/'), nullptr);
  EXPECT_EQ(parse_separator(nullptr, '/'), nullptr);
}

// CR LF counts as one line end, CR CR as two. A byte order mark is dropped at the start of a later
// line too, not just at the start of the text.
TEST(ParseHelpers, LinesEndAtLineFeedsCarriageReturnsOrBothAndDropByteOrderMarks) {
  char text[] = "\xEF\xBB\xBFone\r\n\xEF\xBB\xBFtwo\ra\r\rb\nthree\n\xEF\xBB";
  char *cursor = text;
  EXPECT_STREQ(parse_line(&cursor), "one");
  EXPECT_STREQ(parse_line(&cursor), "two");
  EXPECT_STREQ(parse_line(&cursor), "a");
  EXPECT_STREQ(parse_line(&cursor), "");  // CR CR: an empty line between
  EXPECT_STREQ(parse_line(&cursor), "b");
  EXPECT_STREQ(parse_line(&cursor), "three");
  EXPECT_STREQ(parse_line(&cursor), "\xEF\xBB");  // a partial mark is text
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(parse_line(&cursor), nullptr);
}

TEST(ParseLoad, FileBufferEmptyAndMissingFiles) {
  std::string name = temp_file(std::string("ab\0c", 4));
  int length = -1;
  char *buffer = load_file(name.c_str(), &length);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(length, 4);
  // Reads one byte beyond the reported length: the buffer ends in a zero that length does not
  // count.
  EXPECT_EQ(std::string(buffer, 5), std::string("ab\0c\0", 5));
  std::free(buffer);
  std::remove(name.c_str());

  std::string empty = temp_file("");
  std::string fifo = empty + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each failure names the file and says why; a FIFO must not block the start-up.
  struct row {
    std::string file, reason;
  } rows[] = {
      {empty, "empty file"},
      {fifo, "not a regular file"},
      {"/nonexistent/view.txt", "No such file or directory"},
      {"/tmp", "Is a directory"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(load_file(r.file.c_str(), &length), nullptr) << r.file;
    view_triple v;
    // The exact comparison below also shows that one failure logs one line and no more.
    std::string log = capture_log(LOG_NOTICE, [&] {
      EXPECT_FALSE(load_parameter_file(r.file.c_str(), v.cx, v.cy, v.cz));
    });
    EXPECT_EQ(log, "ERROR\tfailed to load file: " + r.file + ": " + r.reason + "\n");
  }
  std::remove(empty.c_str());
  std::remove(fifo.c_str());
}

TEST(ParseLoad, ParameterFileOutcomesAreLogged) {
  std::string good = temp_file("r=0.25\ni=-0.5\ns=1e-3\n");
  std::string bad = temp_file("no view here\n");
  view_triple v;
  std::string log = capture_log(LOG_NOTICE, [&] {
    EXPECT_TRUE(load_parameter_file(good.c_str(), v.cx, v.cy, v.cz));
    EXPECT_FALSE(load_parameter_file(bad.c_str(), v.cx, v.cy, v.cz));
  });
  EXPECT_EQ(log, "NOTICE\tloaded parameter file: " + good + "\nERROR\tfailed to parse file: " +
                     bad + "\n");
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST(ParseLoad, TextEndsAtTheFirstZeroByte) {
  view_triple v;
  // The counts 18 and 14 take in the literals' own closing zeros. Here s=0 lies behind the zero
  // byte and can't replace s=3; in the second text the only radius lies behind it, so the view is
  // incomplete.
  EXPECT_TRUE(parse_bytes(std::string("r=1\ni=2\ns=3\n\0s=0\n", 18), v));
  EXPECT_TRUE(view_equals(v.cz, "3"));
  EXPECT_FALSE(parse_bytes(std::string("r=1\ni=2\n\0s=3\n", 14), v));
}

TEST(ParseLoad, EveryFormatAndGarbageFailCleanlyWhenTruncated) {
  // Every prefix of every kind of text is either a view or a clean failure.
  const std::string texts[] = {
      "P6\n# abyssquester -7.5e-01 + 0 i @ 2\n1 1\n255\n",
      "-0.75 +\n0 i\n2 @\n",
      "m { type=mandel corners=-2/1/-1.5/1.5\n colors=000\\\n  fff }\n",
      "center-mag=-0.5/0/2/1/0/0\n",
      "Re: 0.1\nIm: 0.2\nZoom: 1\n",
      "r=1\ni=2\ns=3\n",
      "precision 80\naspect 1.5\nxmin -2\nxmax 1\nymax 1\n",
      "aspect 1\ncx 0\ncy 0\nsize 2\n",
  };
  for (const std::string &t : texts)
    for (size_t n = 0; n <= t.size(); ++n) {
      // The result is ignored because a prefix may already be a whole view. What this loop can
      // show is a crash, or a bad read under a memory checker.
      view_triple v;
      parse_bytes(t.substr(0, n), v);
    }
}
