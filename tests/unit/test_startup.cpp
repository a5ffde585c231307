/*
 * Checks the command line from the argument strings through to the render options and the
 * metadata. The local parse fills a record with defaults, runs the parser while capturing its log
 * and returns both; released then frees the record once the test is done with it. Accepted and
 * rejected command lines are table rows that compare the whole log text. The last tests work on
 * option rows themselves, where a row ties an option's spellings to its default, its fields and
 * its metadata key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "log_capture.h"
#include "output/metadata.h"
#include "shell/startup.h"

namespace {

// Plain data with no destructor for the options, so returning it cannot free the MPFR numbers
// inside; released does that once. Moving args keeps its strings at their addresses, so a borrowed
// file name stays valid.
struct parsed {
  bool ok;
  options o;
  std::string log;
  std::vector<std::string> args;  // the record borrows the file name from these
};

// Parses argv with the defaults filled in, capturing the log at the initial level.
parsed parse(std::vector<std::string> args) {
  parsed p;
  p.args = std::move(args);
  // The program name goes in before any pointer is taken, since inserting shifts the strings and
  // may reallocate them.
  p.args.insert(p.args.begin(), "abyssquester");
  std::vector<char *> argv;
  for (auto &a : p.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  options_defaults(&p.o);
  p.log = capture_log(LOG_NOTICE,
                      [&] { p.ok = parse_command_line(&p.o, int(p.args.size()), argv.data()); });
  return p;
}

// Frees the options when the test ends, also when an ASSERT leaves it early. The braces build p in
// place from the return value of parse, so no second owner exists.
struct released {
  parsed p;
  ~released() { options_end(&p.o); }
};

}  // namespace

TEST(CommandLine, DefaultsWithoutArguments) {
  released r{parse({})};
  EXPECT_TRUE(r.p.ok);
  EXPECT_EQ(r.p.o.width, 1280);
  EXPECT_EQ(r.p.o.height, 720);
  EXPECT_EQ(r.p.o.max_blob, 1);
  EXPECT_DOUBLE_EQ(r.p.o.max_glitch, 0.02);
  EXPECT_DOUBLE_EQ(r.p.o.sharpness, 0.01);
  EXPECT_TRUE(r.p.o.render_de);
  EXPECT_TRUE(r.p.o.series_approx);
  EXPECT_TRUE(r.p.o.bla);
  EXPECT_FALSE(r.p.o.interactive || r.p.o.oneshot || r.p.o.tile || r.p.o.zoom);
  EXPECT_EQ(r.p.log, "");
}

TEST(CommandLine, AcceptedFormsAndClamps) {
  // Help and version end the parse at once: after --help neither --bogus nor the words behind it
  // are looked at, and after -V the later --help stays unset. Options before them are kept. Whole
  // numbers that fit an int but not the option's range are clamped, as slice 12 becomes 8 and -3
  // becomes 0. A tile count of 46340 is the largest whose square, 2147395600, fits a 32-bit int.
  // An unknown word with leading dashes is taken as the file name.
  struct row {
    std::vector<std::string> args;
    bool (*check)(const options &);
    const char *log;  // expected log text, exactly
  } rows[] = {
      {{"--help", "--bogus", "x", "y"}, [](const options &o) { return o.help && !o.file_to_load; }, ""},
      {{"-?"}, [](const options &o) { return o.help; }, ""},
      {{"-V", "--help"}, [](const options &o) { return o.version && !o.help; }, ""},
      {{"--one-shot", "--interactive", "--help"},
       [](const options &o) { return o.oneshot && o.interactive && o.help; }, ""},
      {{"--tile", "3"}, [](const options &o) { return o.tile && o.tile_width == 3 && o.tile_height == 3; }, ""},
      {{"--tile", "4x2"}, [](const options &o) { return o.tile_width == 4 && o.tile_height == 2; }, ""},
      {{"-tile", "2"}, [](const options &o) { return o.tile_width == 2; },
       "WARN\tdeprecated: -tile  use --tile instead\n"},
      {{"--size", "640x480junk"}, [](const options &o) { return o.size && o.width == 640 && o.height == 480; }, ""},
      {{"-size", "64x48"}, [](const options &o) { return o.width == 64; }, "WARN\tdeprecated: -size  use --size instead\n"},
      {{"--geometry", "800x600"},
       [](const options &o) { return o.geometry && o.win_width == 800 && o.win_height == 600 && o.width == 1280; }, ""},
      {{"--slice", "12"}, [](const options &o) { return o.slice == 8; }, ""},
      {{"--slice", "2147483647"}, [](const options &o) { return o.slice == 8; }, ""},
      {{"--tile", "46340"}, [](const options &o) { return o.tile_width == 46340; }, ""},
      {{"--view", "-65536", "65536", "65536"}, [](const options &o) { return o.view_supplied; }, ""},
      {{"--slice", "-3"}, [](const options &o) { return o.slice == 0; }, ""},
      {{"--max-glitch", "250"}, [](const options &o) { return o.max_glitch == 100; }, ""},
      {{"--sharpness", "-1"}, [](const options &o) { return o.sharpness == 0; }, ""},
      {{"--max-blob", "-5"}, [](const options &o) { return o.max_blob == 0; }, ""},
      {{"--weight", "1.5x"}, [](const options &o) { return o.weight == 1.5; }, ""},
      {{"--timeout", "abc"}, [](const options &o) { return o.timeout == 0; }, ""},
      {{"--de", "--no-de"}, [](const options &o) { return !o.render_de; }, ""},
      {{"--no-bla"}, [](const options &o) { return !o.bla && o.series_approx; }, ""},
      {{"-no-de"}, [](const options &o) { return !o.render_de; }, "WARN\tdeprecated: -no-de  use --no-de instead\n"},
      {{"-glitch", "--no-approx"}, [](const options &o) { return o.show_glitches && !o.series_approx; },
       "WARN\tdeprecated: -glitch  use --glitch instead\n"},
      {{"-bench"}, [](const options &o) { return o.oneshot; }, "WARN\tdeprecated: -bench  use --one-shot instead\n"},
      {{"-zoom", "3"}, [](const options &o) { return o.zoom && o.zoom_frames == 3; },
       "WARN\tdeprecated: -zoom  use --zoom instead\n"},
      {{"-weight", "2"}, [](const options &o) { return o.weight == 2; },
       "WARN\tdeprecated: -weight  use --weight instead\n"},
      {{"--verbose", "debug"}, [](const options &o) { return o.log_level == LOG_DEBUG; }, ""},
      {{"--threads", "7"}, [](const options &o) { return o.threads == 7; }, ""},
      {{"--threads", "256"}, [](const options &o) { return o.threads == 256; }, ""},
      {{"--overhead", "--frobnicate"},
       [](const options &o) { return o.overhead && std::string(o.file_to_load) == "--frobnicate"; }, ""},
  };
  for (auto &row : rows) {
    released r{parse(row.args)};
    std::string what = row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : "");
    EXPECT_TRUE(r.p.ok) << what;
    EXPECT_TRUE(row.check(r.p.o)) << what;
    // Comparing the whole text also catches a warning that the row does not expect.
    EXPECT_EQ(r.p.log, row.log) << what;
  }
}

TEST(CommandLine, Rejections) {
  // Parsing stops at the first bad argument, so in a.ppm b.ppm --bogus only b.ppm is named.
  // Several large numbers would change if cut to 32 bits: 4294967297 would become 1 and pass as a
  // frame count, 4294967296 would become 0. 65536 fits an int, but its square is 2^32, which is
  // too many tiles. 1e999 overflows a double to infinity and is refused as not finite. The texts
  // also fix which spelling is named: -tile without a value is reported as -tile, an infinite
  // -weight as --weight.
  struct row {
    std::vector<std::string> args;
    const char *log;
  } rows[] = {
      {{"--tile", "0"}, "FATAL\t--tile: dimension must be positive: 0\n"},
      {{"--tile", "x5"}, "FATAL\t--tile: invalid dimensions: x5\n"},
      {{"--tile", "3x0"}, "FATAL\t--tile: dimensions must be positive: 3x0\n"},
      {{"--tile"}, "FATAL\t--tile: argument expected\n"},
      {{"-tile"}, "WARN\tdeprecated: -tile  use --tile instead\nFATAL\t-tile: argument expected\n"},
      {{"--zoom", "0"}, "FATAL\t--zoom: frame count must be positive: 0\n"},
      {{"--size", "640"}, "FATAL\t--size: invalid dimensions: 640\n"},
      {{"--size", "0x480"}, "FATAL\t--size: dimensions must be positive: 0x480\n"},
      {{"--geometry", "abc"}, "FATAL\t--geometry: invalid dimensions: abc\n"},
      {{"--geometry", "-1x5"}, "FATAL\t--geometry: dimensions must be positive: -1x5\n"},
      {{"--view", "0", "0", "0"}, "FATAL\t--view: invalid radius: 0\n"},
      {{"--view", "0", "0", "-1"}, "FATAL\t--view: invalid radius: -1\n"},
      {{"--view", "0", "0", "nope"}, "FATAL\t--view: invalid radius: nope\n"},
      {{"--view", "0", "0", "inf"}, "FATAL\t--view: invalid radius: inf\n"},
      {{"--view", "0", "1"}, "FATAL\t--view: argument expected\n"},
      {{"--view", "nan", "0", "1"}, "FATAL\t--view: invalid center: nan 0\n"},
      {{"--view", "0", "-inf", "1"}, "FATAL\t--view: invalid center: 0 -inf\n"},
      {{"--verbose", "loud"},
       "FATAL\t--verbose: invalid level: loud\nNOTICE\t--verbose: valid levels: fatal error warn notice info debug\n"},
      {{"--verbose", "debug", "--verbose"}, "FATAL\t--verbose: argument expected\n"},
      {{"a.ppm", "b.ppm", "--bogus"}, "FATAL\tunexpected argument: b.ppm\n"},
      {{"--weight"}, "FATAL\t--weight: argument expected\n"},
      {{"--slice"}, "FATAL\t--slice: argument expected\n"},
      // Numbers beyond their type are refused, never wrapped or silently clamped.
      {{"--slice", "99999999999999"}, "FATAL\t--slice: number out of range: 99999999999999\n"},
      {{"--zoom", "4294967297"}, "FATAL\t--zoom: number out of range: 4294967297\n"},
      {{"--max-blob", "-99999999999"}, "FATAL\t--max-blob: number out of range: -99999999999\n"},
      {{"--tile", "4294967296"}, "FATAL\t--tile: number out of range: 4294967296\n"},
      {{"--tile", "65536"}, "FATAL\t--tile: too many tiles: 65536\n"},
      {{"--tile", "2x4294967296"}, "FATAL\t--tile: invalid dimensions: 2x4294967296\n"},
      {{"--size", "4294967296x64"}, "FATAL\t--size: invalid dimensions: 4294967296x64\n"},
      // Non-finite values mean nothing to any floating option.
      {{"--weight", "nan"}, "FATAL\t--weight: not a finite number: nan\n"},
      {{"-weight", "inf"},
       "WARN\tdeprecated: -weight  use --weight instead\nFATAL\t--weight: not a finite number: inf\n"},
      {{"--max-glitch", "-inf"}, "FATAL\t--max-glitch: not a finite number: -inf\n"},
      {{"--sharpness", "NaN"}, "FATAL\t--sharpness: not a finite number: NaN\n"},
      {{"--timeout", "1e999"}, "FATAL\t--timeout: not a finite number: 1e999\n"},
      // Views the shaders cannot hold, and numbers with junk after them.
      {{"--view", "0", "0", "1e39"}, "FATAL\t--view: radius out of range (at most 65536): 1e39\n"},
      {{"--view", "1e39", "0", "1"}, "FATAL\t--view: center out of range (at most 65536): 1e39 0\n"},
      {{"--view", "0", "0", "1e-3x"}, "FATAL\t--view: invalid radius: 1e-3x\n"},
      {{"--view", "0.5abc", "0", "1"}, "FATAL\t--view: invalid center: 0.5abc 0\n"},
      {{"--threads", "0"}, "FATAL\t--threads: worker count must be a whole number from 1 to 256: 0\n"},
      {{"--threads", "-2"}, "FATAL\t--threads: worker count must be a whole number from 1 to 256: -2\n"},
      {{"--threads", "four"}, "FATAL\t--threads: worker count must be a whole number from 1 to 256: four\n"},
      {{"--threads", "4x"}, "FATAL\t--threads: worker count must be a whole number from 1 to 256: 4x\n"},
      {{"--threads", "257"}, "FATAL\t--threads: worker count must be a whole number from 1 to 256: 257\n"},
      {{"--threads", "99999999999999999999"},
       "FATAL\t--threads: worker count must be a whole number from 1 to 256: 99999999999999999999\n"},
      {{"--threads"}, "FATAL\t--threads: argument expected\n"},
  };
  for (auto &row : rows) {
    released r{parse(row.args)};
    EXPECT_FALSE(r.p.ok) << row.args[0];
    EXPECT_EQ(r.p.log, row.log) << row.args[0];
  }
}

TEST(CommandLine, ViewPrecisionFollowsRadius) {
  // Both views carry the same radius, so only the centre can tell which one was kept.
  released r{parse({"--view", "-1.5", "0.25", "1e-100", "--view", "0.1", "0.2", "1e-100"})};
  ASSERT_TRUE(r.p.ok);
  ASSERT_TRUE(r.p.o.view_supplied);
  EXPECT_EQ(mpfr_get_prec(r.p.o.radius), 53);
  // 1e-100 lies between 2^-333 and 2^-332, and the centre gets 333 + 16 bits, so its last bit is
  // far finer than the radius.
  EXPECT_EQ(mpfr_get_prec(r.p.o.centerx), 349);
  EXPECT_EQ(mpfr_get_prec(r.p.o.centery), 349);
  // A 53-bit radius rounds just as a double literal does, so the two can be compared directly.
  EXPECT_EQ(mpfr_cmp_d(r.p.o.radius, 1e-100), 0);
  // The later --view replaces the earlier one, converted at the full centre precision.
  mpfr_t expect;
  // A double 0.1 carries only 53 bits of the value, so the expected number is converted from text
  // at the centre's own 349 bits.
  mpfr_init2(expect, 349);
  mpfr_set_str(expect, "0.1", 10, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(r.p.o.centerx, expect), 0);
  mpfr_clear(expect);
}

TEST(OptionTable, FormsAreUniqueAndSharedFieldsAgree) {
  std::vector<std::string> forms;
  for (int k = 0; k < option_count; ++k) {
    const option_row &row = option_table[k];
    forms.push_back(row.name);
    if (row.deprecated) forms.push_back(row.deprecated);
    std::string aliases = row.aliases ? row.aliases : "";
    // Splits the aliases at single blanks. The last word has no blank after it, so the end of the
    // string stands in, and at then steps past the end and stops the loop; an empty string gives
    // no word.
    for (size_t at = 0; at < aliases.size();) {
      size_t space = aliases.find(' ', at);
      if (space == std::string::npos) space = aliases.size();
      forms.push_back(aliases.substr(at, space - at));
      at = space + 1;
    }
    // A second row on a field must not give it another default.
    for (int j = 0; j < k; ++j) {
      const option_row &other = option_table[j];
      // Unset member pointers are null and equal to each other, so each is tested for null first;
      // otherwise two rows without an integer field would count as sharing one.
      bool shared = (row.flag && row.flag == other.flag) ||
                    (row.integer && row.integer == other.integer) || (row.real && row.real == other.real);
      EXPECT_TRUE(!shared || row.init == other.init) << row.name << " " << other.name;
    }
  }
  std::vector<std::string> sorted = forms;
  std::sort(sorted.begin(), sorted.end());
  // Sorting brings equal spellings together, so one pass over neighbours finds a duplicate.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(OptionTable, ValuesReachTheRenderOptionsAndTheMetadata) {
  // The size, blob, glitch and sharpness values differ from the defaults checked above, so a field
  // that was not carried over would show.
  released r{parse({"--size", "64x48", "--geometry", "320x200", "--max-blob", "5", "--weight", "2",
                    "--no-bla", "--slice", "2", "--glitch", "--no-de", "--max-glitch", "3",
                    "--sharpness", "0.5", "--no-approx"})};
  ASSERT_TRUE(r.p.ok);
  render_options ro;
  render_options_init(&ro);
  options_to_render(&r.p.o, &ro);
  EXPECT_EQ(ro.width, 64);
  EXPECT_EQ(ro.height, 48);
  EXPECT_EQ(ro.win_width, 320);
  EXPECT_EQ(ro.win_height, 200);
  EXPECT_EQ(ro.max_blob, 5);
  EXPECT_EQ(ro.weight, 2);
  EXPECT_EQ(ro.slice, 2);
  EXPECT_EQ(ro.max_glitch, 3);
  EXPECT_EQ(ro.sharpness, 0.5);
  EXPECT_FALSE(ro.bla || ro.calculate_de || ro.series_approx);
  EXPECT_TRUE(ro.show_glitches);
  // Each entry goes after its anchor, those without one at the end.
  metadata *s = metadata_new();
  // The seeded entries carry a dash, which makes them stand out in the expected text: approx lands
  // between calc.perturb and its refcount, the next four lines follow refcount, and the bla line
  // goes after zoom.
  for (const char *key : {"calc.perturb", "calc.perturb.refcount", "colour.distanceestimate", "zoom"})
    metadata_update(s, key, "-");
  options_metadata(&ro, s);
  size_t n = metadata_strlen(s, "");
  std::vector<char> text(n + 1);
  ASSERT_TRUE(metadata_string(s, "", text.data(), text.size()));
  // Image size, window size and slice are in the render options but leave no line here.
  EXPECT_STREQ(text.data(),
               "calc.perturb -\ncalc.perturb.approx no\ncalc.perturb.refcount -\n"
               "calc.perturb.maxglitch 3.0000000000000000e+00\ncalc.perturb.maxblob 5\n"
               "calc.sharpness 5.0000000000000000e-01\ncalc.distanceestimate no\n"
               "colour.distanceestimate -\ncolour.weight 2.0000000000000000e+00\n"
               "colour.showglitches yes\nzoom -\ncalc.perturb.bla no\n");
  metadata_delete(s);
  render_options_end(&ro);
}

// Keys of newer options stay out of the metadata while their value is the default.
TEST(OptionTable, OptionalKeysOnlyWhenSet) {
  // Fields that a designated initialiser leaves out get their default, so each row is bound to a
  // single render field. Row b is not marked key_optional and still writes nothing until a file
  // name is set.
  const option_row rows[] = {
      {.name = "--a", .init = 1, .render_integer = &render_options::max_blob, .key = "a",
       .key_optional = true},
      {.name = "--b", .render_text = &render_options::filename, .key = "b"},
      {.name = "--c", .init = 0.5, .render_real = &render_options::sharpness, .key = "c", .key_optional = true},
  };
  render_options ro;
  render_options_init(&ro);
  // ro is captured by reference, so each call writes the values it holds at that moment into a new
  // metadata record.
  auto text = [&] {
    metadata *s = metadata_new();
    options_metadata_rows(rows, 3, &ro, s);
    std::vector<char> t(metadata_strlen(s, "") + 1);
    metadata_string(s, "", t.data(), t.size());
    metadata_delete(s);
    return std::string(t.data());
  };
  // Both values equal the init of their rows, so neither key is written.
  ro.max_blob = 1;
  ro.sharpness = 0.5;
  EXPECT_EQ(text(), "");
  ro.max_blob = 2;
  ro.filename = "palette.txt";
  ro.sharpness = 0.25;
  EXPECT_EQ(text(), "a 2\nb palette.txt\nc 2.5000000000000000e-01\n");
  render_options_end(&ro);
}
