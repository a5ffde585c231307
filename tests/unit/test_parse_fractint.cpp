/*
 * Feeds Fractint parameter texts to parse_bytes and checks which entry is chosen and what view it
 * gives. Corners give the centre as the middle of each pair and the radius as half the height;
 * center-mag gives the centre directly and the radius as one over the magnification. One table
 * holds texts that must give a view, the other texts that must fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "unit/parse_view.h"

namespace {

const parse_log_environment log_setup;

// Entries as Fractint writes them: named blocks, indented keys, several keys per line,
// comments, long values continued after a backslash.
const char multi_entry[] =
    "; views collected over the years\n"
    "Julia_Start        { ; a Julia set comes first and must not be taken\n"
    "  reset=2004 type=julia corners=-1.8/1.8/-1.35/1.35\n"
    "  params=-0.835/-0.2321 float=y maxiter=256\n"
    "  }\n"
    "\n"
    "Seahorse_Valley    { ; corners=9/9/9/9 in a comment is no key\n"
    "  reset=2004 type=mandel\r\n"
    "  corners=-0.75232/-0.74032/0.09/0.105 params=0/0 float=y\n"
    "  maxiter=1024 inside=0 periodicity=0\n"
    "  colors=000<3>0l0<3>0zz<5>z0z<3>zz0<2>\\\n"
    "  zzz<10>000\n"
    "  }\n"
    "\n"
    "Later_Mandel       {\n"
    "  reset=2004 type=mandel corners=-2/1/-1.5/1.5\n"
    "  }\n";

// Expected values stay decimal text, so they are not rounded to double before view_equals gets
// them.
struct fractint_case {
  const char *what;
  std::string text;
  const char *cx, *cy, *cz;
};

}  // namespace

TEST(ParseFractint, EntriesAreChosenAndRead) {
  // In multi_entry the corners -0.75232/-0.74032/0.09/0.105 give the centre -0.74632, 0.0975 and
  // the radius 0.015 / 2 = 0.0075. A type may follow the view, so an entry can't be judged before
  // its end. Outside entries, type=julia does not rule a view out.
  const fractint_case rows[] = {
      {"first Mandelbrot entry after a Julia entry", multi_entry, "-0.74632", "0.0975", "0.0075"},
      {"center-mag entry after a Julia corners entry",
       "j { type=julia corners=-2/2/-2/2 }\n"
       "m {\n  reset=2004 type=mandel center-mag=+0.25/-1.5e-015/4e+003/1/0/0 float=y\n}\n",
       "0.25", "-1.5e-15", "2.5e-4"},
      {"entry without a type counts", "plain {\n\tcenter-mag=-0.5/0/2\n}\n", "-0.5", "0", "0.5"},
      {"entry without a view is passed over",
       "formula_only { type=mandel maxiter=100 }\nnext { type=mandelfp corners=0/2/0/2 }\n", "1",
       "1", "1"},
      {"value continued after a backslash", "v {\n  type=mandel corners=-2/1/\\\n     -1.5/1.5\n}\n",
       "-0.5", "0", "1.5"},
      {"type after the view", "v { corners=0/2/0/2 type=Mandel }\n", "1", "1", "1"},
      {"indented key in a text without entries", "   corners=-2/1/-1.5/1.5\n", "-0.5", "0", "1.5"},
      {"token key in a text without entries", "reset=2004 type=julia center-mag=0/0/1\n", "0",
       "0", "1"},
  };
  // A failed parse ends the test, since there would be no view to compare.
  for (const fractint_case &c : rows) {
    view_triple v;
    ASSERT_TRUE(parse_bytes(c.text, v)) << c.what;
    EXPECT_TRUE(view_equals(v.cx, c.cx)) << c.what << ": " << view_text(v.cx);
    EXPECT_TRUE(view_equals(v.cy, c.cy)) << c.what << ": " << view_text(v.cy);
    EXPECT_TRUE(view_equals(v.cz, c.cz)) << c.what << ": " << view_text(v.cz);
  }
}

TEST(ParseFractint, NothingToTake) {
  // The view must be outside comments and under the exact key, so xcorners does not count. Corners
  // 0/1/1/1 have no height and so give a zero radius. The last text ends right after a backslash,
  // with no line to continue on.
  const char *rows[] = {
      "j { type=julia corners=-2/2/-2/2 }\n",
      "m { type=mandel ; corners=-2/1/-1.5/1.5\n}\n",
      "m { type=mandel xcorners=-2/1/-1.5/1.5 }\n",
      // the chosen entry's unusable view is not replaced by a later entry's
      "m { type=mandel corners=0/1/1/1 }\nn { type=mandel corners=-2/1/-1.5/1.5 }\n",
      "{\\",
  };
  for (const char *text : rows) {
    view_triple v;
    EXPECT_FALSE(parse_bytes(text, v)) << text;
  }
}
