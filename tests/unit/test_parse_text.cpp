/*
 * Feeds location texts in several formats to the parser and checks the centre and radius that come
 * out, both their values and their MPFR precision. Two tables drive the broad cases: an accepted
 * row carries its input with the expected numbers, a rejected row just has to fail. The remaining
 * tests build single inputs by hand to pin down debug output, signs, very deep views, the
 * precision cap and rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "params/parse.h"
#include "unit/parse_view.h"

namespace {

const parse_log_environment log_setup;

struct text_case {
  const char *what;
  const char *text;
  const char *cx, *cy, *cz;
  // Expected precision of cx and cy: the number a row's own precision line gives, even 2, or else
  // the one its radius calls for.
  mpfr_prec_t centre_bits;
};

// The expected numbers follow from the geometry of each format. Corners give the middle and half
// the height: -2/1/1.5/-1.5 has centre (-2 + 1) / 2 = -0.5 and radius 3 / 2 = 1.5. A magnification
// of 2 means radius 1 / 2, a kfr zoom of 1e20 means 2 / 1e20, and an mdz size of -4 at aspect 2
// means 4 / 2 / 2 = 1. Without a precision line the centre bits grow with depth from 53: 1e-20
// lies just above 2^-67 and gets 67 + 16 = 83, 1e-100 gets 333 + 16 = 349.
const text_case accepted[] = {
    {"ppm header", "P6\n# abyssquester -7.5e-01 + 0 i @ 2\n# software abyssquester\n1 1\n255\n",
     "-0.75", "0", "2", 53},
    {"ppm header, CRLF", "P6\r\n# abyssquester 1e-1 + 2e-1 i @ 1e-20\r\n", "0.1", "0.2", "1e-20",
     83},
    {"own format", "-0.75 +\n0 i\n2 @\n", "-0.75", "0", "2", 53},
    {"own format, last line counts, other lines ignored", "1 +\n2 i\n3 @\nnote x\n4 @\n0.5 +\n",
     "0.5", "2", "4", 53},
    {"own format, BOM on every line", "\xEF\xBB\xBF" "1 +\r\n\xEF\xBB\xBF" "2 i\r\n\xEF\xBB\xBF" "1e-100 @\r\n",
     "1", "2", "1e-100", 349},
    {"corners", "corners=-2/1/1.5/-1.5\n", "-0.5", "0", "1.5", 53},
    {"corners, ymin and ymax swapped", "corners=-2/1/-1.5/1.5\n", "-0.5", "0", "1.5", 53},
    {"corners, slash runs and extra fields", "corners=-2//1/-1.5///1.5/9/9\n", "-0.5", "0", "1.5",
     53},
    {"corners, first line counts", "corners=-2/1/-1/1\ncorners=0/1/0/1\n", "-0.5", "0", "1", 53},
    {"center-mag with extra fields", "center-mag=-0.5/0/2/1/0/0\n", "-0.5", "0", "0.5", 53},
    {"kfr", "Re: -0.75\r\nIm: 0.5\r\nZoom: 1\r\n", "-0.75", "-0.5", "2", 53},
    {"kfr, CR line ends", "Re: -0.75\rIm: 0.5\rZoom: 1\r", "-0.75", "-0.5", "2", 53},
    {"own format, CR line ends", "1 +\r2 i\r1e-100 @", "1", "2", "1e-100", 349},
    {"center-mag, CR line ends", "x {\r  center-mag=-0.5/0/2\r}\r", "-0.5", "0", "0.5", 53},
    {"kfr, later key counts, lower case ignored",
     "Re: 1\nIm: 1\nZoom: 1\nZoom: 1e20\nre: 5\n", "1", "-1", "2e-20", 82},
    {"sft", "r=0.25\ni=-0.5\ns=1e-3\n", "0.25", "-0.5", "1e-3", 53},
    {"sft, key twice", "s=5\nr=1\ni=2\ns=0.5\n", "1", "2", "0.5", 53},
    {"sft, blanks around values", "r= 0.25 \ni=-0.5\t\ns=1e-3 \n", "0.25", "-0.5", "1e-3", 53},
    {"mdz corners", "precision 100\naspect 1.5\nxmin -2\nxmax 1\nymax 1\n", "-0.5", "0", "1",
     100},
    // ymax 5 holds as 4 at two bits
    {"mdz corners, own low precision", "precision 2\naspect 1\nxmin 0\nxmax 2\nymax 5\n", "1",
     "3", "1", 2},
    {"mdz center", "aspect 2\ncx 0.1\ncy -0.2\nsize -4\n", "0.1", "-0.2", "1", 53},
};

// The null expectations are not read, as the test for this table uses just the label and the text.
// Two rows put a usable line after a bad one to show that the first decides: corners=0/1/1/1 has
// no height, and the good line after it does not rescue the input. NaN needs rows of its own
// because it compares false, so a check such as s <= 0 alone would let it through.
const text_case rejected[] = {
    {"empty", "", nullptr, nullptr, nullptr, 0},
    {"P6 alone", "P6", nullptr, nullptr, nullptr, 0},
    {"P6 with another comment", "P6\n# created by some other program here\n", nullptr, nullptr,
     nullptr, 0},
    {"P6 header without blanks", "P6\n# abyssquester 0+0i@1\n", nullptr, nullptr, nullptr, 0},
    {"ppm with zero radius", "P6\n# abyssquester -7.5e-01 + 0 i @ 0\n", nullptr, nullptr, nullptr,
     0},
    {"own format missing radius", "1 +\n2 i\n", nullptr, nullptr, nullptr, 0},
    {"own format negative radius", "1 +\n2 i\n-1 @\n", nullptr, nullptr, nullptr, 0},
    {"corners first line unusable", "corners=0/1/1/1\ncorners=-2/1/-1/1\n", nullptr, nullptr,
     nullptr, 0},
    {"corners without fields", "corners=\n", nullptr, nullptr, nullptr, 0},
    {"corners only slashes", "corners=////\n", nullptr, nullptr, nullptr, 0},
    {"center-mag zero magnification", "center-mag=0/0/0\ncenter-mag=0/0/1\n", nullptr, nullptr,
     nullptr, 0},
    {"center-mag without magnification", "center-mag=0/0\n", nullptr, nullptr, nullptr, 0},
    {"center-mag one field", "center-mag=0\n", nullptr, nullptr, nullptr, 0},
    {"kfr zoom 0", "Re: 0\nIm: 0\nZoom: 0\n", nullptr, nullptr, nullptr, 0},
    {"kfr keys must start the line", "Re: 0\n Im: 0\nZoom: 1\n", nullptr, nullptr, nullptr, 0},
    {"sft s=0", "r=0\ni=0\ns=0\n", nullptr, nullptr, nullptr, 0},
    {"sft s=nan", "r=0\ni=0\ns=nan\n", nullptr, nullptr, nullptr, 0},
    {"sft s=inf", "r=0\ni=0\ns=inf\n", nullptr, nullptr, nullptr, 0},
    {"sft s empty", "r=0\ni=0\ns=\n", nullptr, nullptr, nullptr, 0},
    {"sft centre nan", "r=nan\ni=0\ns=1\n", nullptr, nullptr, nullptr, 0},
    {"sft centre empty", "r=\ni=0\ns=1\n", nullptr, nullptr, nullptr, 0},
    {"aq centre inf", "0 +\ninf i\n1 @\n", nullptr, nullptr, nullptr, 0},
    {"ppar corners centre nan", "corners=nan/1/-1/1\n", nullptr, nullptr, nullptr, 0},
    {"mdz corners precision 0", "precision 0\naspect 1\nxmin 0\nxmax 2\nymax 1\n", nullptr,
     nullptr, nullptr, 0},
    {"mdz corners precision negative", "precision -64\naspect 1\nxmin 0\nxmax 2\nymax 1\n",
     nullptr, nullptr, nullptr, 0},
    {"mdz corners aspect 0", "precision 64\naspect 0\nxmin 0\nxmax 2\nymax 1\n", nullptr, nullptr,
     nullptr, 0},
    {"mdz corners xmax below xmin", "precision 64\naspect 1\nxmin 2\nxmax 0\nymax 1\n", nullptr,
     nullptr, nullptr, 0},
    {"mdz corners aspect hexadecimal", "precision 64\naspect 0x10\nxmin 0\nxmax 2\nymax 1\n",
     nullptr, nullptr, nullptr, 0},
    {"mdz center missing aspect", "cx 0\ncy 0\nsize 1\n", nullptr, nullptr, nullptr, 0},
    // A value that is not wholly a number must not read as 0 (or as its numeric prefix).
    {"sft centre not numbers", "r=abc\ni=xyz\ns=1e-3\n", nullptr, nullptr, nullptr, 0},
    {"sft radius with junk", "r=0\ni=0\ns=1e-3x\n", nullptr, nullptr, nullptr, 0},
    {"kfr zoom not a number", "Re: 0\nIm: 0\nZoom: lots\n", nullptr, nullptr, nullptr, 0},
    {"kfr centre with junk", "Re: 0.5.5\nIm: 0\nZoom: 1\n", nullptr, nullptr, nullptr, 0},
    {"own format centre not a number", "one +\n0 i\n1 @\n", nullptr, nullptr, nullptr, 0},
    {"ppm centre not a number", "P6\n# abyssquester zero + 0 i @ 2\n", nullptr, nullptr,
     nullptr, 0},
    {"corners field not a number", "corners=-2/1/x/1.5\n", nullptr, nullptr, nullptr, 0},
    {"corners missing field", "corners=-2/1/1.5\n", nullptr, nullptr, nullptr, 0},
    {"center-mag magnification not a number", "center-mag=0/0/big\n", nullptr, nullptr, nullptr,
     0},
    {"mdz corners xmin not a number", "precision 64\naspect 1\nxmin left\nxmax 2\nymax 1\n",
     nullptr, nullptr, nullptr, 0},
    {"mdz center size not a number", "aspect 1\ncx 0\ncy 0\nsize huge\n", nullptr, nullptr,
     nullptr, 0},
};

}  // namespace

TEST(ParseText, FormatsYieldTheirViews) {
  for (const text_case &c : accepted) {
    view_triple v;
    ASSERT_TRUE(parse_bytes(c.text, v)) << c.what;
    EXPECT_EQ(mpfr_get_prec(v.cz), 53) << c.what;
    EXPECT_EQ(mpfr_get_prec(v.cx), c.centre_bits) << c.what;
    EXPECT_EQ(mpfr_get_prec(v.cy), c.centre_bits) << c.what;
    EXPECT_TRUE(view_equals(v.cx, c.cx)) << c.what << ": " << view_text(v.cx);
    EXPECT_TRUE(view_equals(v.cy, c.cy)) << c.what << ": " << view_text(v.cy);
    EXPECT_TRUE(view_equals(v.cz, c.cz)) << c.what << ": " << view_text(v.cz);
  }
}

TEST(ParseText, UnusableInputsFail) {
  for (const text_case &c : rejected) {
    view_triple v;
    EXPECT_FALSE(parse_bytes(c.text, v)) << c.what;
  }
}

TEST(ParseText, OwnFormatValueKeepsInnerSpace) {
  // "2  @" leaves "2 " as the radius text, which still converts to 2.
  view_triple v;
  ASSERT_TRUE(parse_bytes("1 +\n0 i\n2  @\n", v));
  EXPECT_TRUE(view_equals(v.cz, "2"));
}

TEST(ParseText, CornersDebugTraceAndCenterMagExtras) {
  view_triple v;
  std::string log = capture_log(LOG_DEBUG, [&] {
    const char text[] = "corners=-2/1/1.5/-1.5\n";
    EXPECT_TRUE(parse_ppar_corners(text, int(sizeof text - 1), v.cx, v.cy, v.cz));
  });
  // The trace shows the fields in the order of the text, before any swap: the third is 1.5 and is
  // printed as symin although it is the larger.
  EXPECT_NE(log.find("DEBUG\tparse_ppar: sxmin = -2 ; sxmax = 1 ; symin = 1.5 ; symax = -1.5\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("DEBUG\tparse_ppar: radius = cz = 1.5000000000000000e+00\n"), std::string::npos) << log;
  log = capture_log(LOG_DEBUG, [&] { EXPECT_TRUE(parse_bytes("center-mag=-0.5/0/2/1/0/0\n", v)); });
  EXPECT_NE(log.find("DEBUG\tparse_ppar1: warning unsupported extra fields in center-mag: /1/0/0\n"),
            std::string::npos)
      << log;
}

// The radius is 2 / Zoom, so a zoom of 4 gives 0.5, while Re keeps its sign and Im -0.25 comes
// back as 0.25.
TEST(ParseText, KfrNegatesOnlyTheImaginaryPart) {
  view_triple v;
  const char text[] = "Re: 0.5\nIm: -0.25\nZoom: 4\n";
  ASSERT_TRUE(parse_kfr(text, int(sizeof text - 1), v.cx, v.cy, v.cz));
  EXPECT_TRUE(view_equals(v.cx, "0.5"));
  EXPECT_TRUE(view_equals(v.cy, "0.25"));
  EXPECT_TRUE(view_equals(v.cz, "0.5"));
}

TEST(ParseText, DeepViewRoundTripsThroughPpmHeader) {
  // A view far below double precision, written as the image header's title line and
  // metadata comments are written, reads back bit for bit.
  mpfr_t x, y, r;
  mpfr_init2(r, 53);
  mpfr_set_str(r, "3.2e-300", 10, MPFR_RNDN);
  mpfr_prec_t bits = precision_for_radius(r);
  // The radius lies just above 2^-995, so a centre needs about a thousand bits before its last one
  // is finer than the view.
  ASSERT_GT(bits, 1000);
  // The list of a variadic MPFR call ends with a null pointer of type mpfr_ptr; a bare 0 would be
  // passed as an int.
  mpfr_inits2(bits, x, y, (mpfr_ptr)0);
  // Pi and the square root of 2 are irrational, so their bits fill the whole precision and digits
  // lost in the text would show in the comparison.
  mpfr_const_pi(x, MPFR_RNDN);
  mpfr_div_si(x, x, -4, MPFR_RNDN);
  mpfr_sqrt_ui(y, 2, MPFR_RNDN);
  mpfr_div_ui(y, y, 10, MPFR_RNDN);
  char *title = nullptr;
  // Without a precision, %Re prints as many digits as are needed to read the same number back at
  // the same precision.
  mpfr_asprintf(&title, "# abyssquester %Re + %Re i @ %Re\n", x, y, r);
  char *real = nullptr;
  mpfr_asprintf(&real, "# view.real %Re\n", x);
  // The three pixel bytes begin with a zero, so their length is passed explicitly; otherwise the
  // string would end before them.
  std::string image = std::string("P6\n") + title + "# software abyssquester\n# version 0.1.0\n" +
                      real + "1 1\n255\n" + std::string("\0\xff\n", 3);
  mpfr_free_str(title);
  mpfr_free_str(real);
  EXPECT_GT(image.size(), 700u);
  view_triple v;
  ASSERT_TRUE(parse_bytes(image, v));
  EXPECT_EQ(mpfr_get_prec(v.cx), bits);
  EXPECT_EQ(mpfr_get_prec(v.cy), bits);
  EXPECT_TRUE(mpfr_equal_p(v.cx, x));
  EXPECT_TRUE(mpfr_equal_p(v.cy, y));
  EXPECT_TRUE(mpfr_equal_p(v.cz, r));
  mpfr_clears(x, y, r, (mpfr_ptr)0);
}

TEST(ParseText, PrecisionBeyondAnyViewIsCapped) {
  mpfr_t r;
  mpfr_init2(r, 53);
  // MPFR can hold this radius, but a centre to match it would take about a thousand million bits.
  mpfr_set_str(r, "1e-300000000", 10, MPFR_RNDN);
  EXPECT_EQ(precision_for_radius(r), precision_max);
  mpfr_set_str(r, "1e-100", 10, MPFR_RNDN);
  EXPECT_EQ(precision_for_radius(r), 349);
  mpfr_clear(r);

  // The first number is too large for 64 bits, the second fits in 64 bits but not in 32, and the
  // last fits an ordinary int and is simply held at the cap.
  for (const char *p : {"99999999999999999999999", "1000000000000000000", "70000"}) {
    std::string text = std::string("precision ") + p + "\naspect 1\nxmin 0\nxmax 2\nymax 1\n";
    mpfr_t cx, cy, cz;
    mpfr_inits2(53, cx, cy, cz, (mpfr_ptr)nullptr);
    bool ok = parse(text.c_str(), int(text.size()), cx, cy, cz);
    // an overflowing number is no precision at all; large ones are held at the cap
    EXPECT_EQ(ok, std::string(p) != "99999999999999999999999") << p;
    if (ok) {
      EXPECT_EQ(mpfr_get_prec(cx), precision_max) << p;
    }
    mpfr_clears(cx, cy, cz, (mpfr_ptr)nullptr);
  }
}

TEST(ParseText, DeepCornersKeepEveryDigit) {
  // Corners of views far below 256 bits, written with only a few digits more than their
  // size needs, as other programs write them: the radius comes back as the texts give it
  // (worked out here at a precision far beyond any need), the centre at the precision
  // its radius gives it.
  for (int depth : {77, 90, 300}) {
    const mpfr_prec_t wide = 4096;
    mpfr_t cx, cy, r, corner[4], e;
    mpfr_inits2(wide, cx, cy, r, corner[0], corner[1], corner[2], corner[3], e, (mpfr_ptr)0);
    mpfr_set_str(cx, "-0.7436438870371587047", 10, MPFR_RNDN);
    mpfr_set_str(cy, "0.1318259042053119", 10, MPFR_RNDN);
    mpfr_set_str(r, ("1.5e-" + std::to_string(depth)).c_str(), 10, MPFR_RNDN);
    mpfr_mul_2ui(corner[0], r, 1, MPFR_RNDN);  // the half width at 16:9 is about 2 r
    // corner[0] still holds the half width here, so the left edge has to be worked out before the
    // next line overwrites it with the right edge.
    mpfr_sub(corner[1], cx, corner[0], MPFR_RNDN);
    mpfr_add(corner[0], cx, corner[0], MPFR_RNDN);
    mpfr_sub(corner[2], cy, r, MPFR_RNDN);
    mpfr_add(corner[3], cy, r, MPFR_RNDN);
    std::string field[4];
    for (int k = 0; k < 4; ++k) {
      char *t = nullptr;
      // The corners are a few tenths in size, so depth + 3 digits after the point reach down to
      // 1e-81 at depth 77, against a radius of 1.5e-77.
      mpfr_asprintf(&t, "%.*Re", depth + 3, corner[k]);
      field[k] = t;
      mpfr_free_str(t);
      mpfr_set_str(corner[k], field[k].c_str(), 10, MPFR_RNDN);  // what the text says
    }
    std::string text = "corners=" + field[1] + "/" + field[0] + "/" + field[2] + "/" + field[3] + "\n";
    view_triple v;
    ASSERT_TRUE(parse_bytes(text, v)) << depth;
    // From here r is the radius that the rounded texts describe, half their height, and no longer
    // the value it started with.
    mpfr_sub(r, corner[3], corner[2], MPFR_RNDN);
    mpfr_div_2ui(r, r, 1, MPFR_RNDN);
    mpfr_div(e, v.cz, r, MPFR_RNDN);
    EXPECT_NEAR(mpfr_get_d(e, MPFR_RNDN), 1.0, 1e-15) << depth;
    mpfr_add(e, corner[0], corner[1], MPFR_RNDN);
    mpfr_div_2ui(e, e, 1, MPFR_RNDN);
    mpfr_sub(e, v.cx, e, MPFR_RNDN);
    mpfr_div(e, e, r, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(e, MPFR_RNDN)), 1e-4) << depth;  // the centre's own rounding
    // This one is measured against the original cy, so it includes the digits cut from the texts:
    // at most 5e-82 on a radius of 1.5e-77, about 3e-5 and within the limit.
    mpfr_sub(e, v.cy, cy, MPFR_RNDN);
    mpfr_div(e, e, r, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(e, MPFR_RNDN)), 1e-4) << depth;
    mpfr_clears(e, cx, cy, r, corner[0], corner[1], corner[2], corner[3], (mpfr_ptr)0);
  }
}
