#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gl_context.h"
#include "log_capture.h"
#include "perturb/image.h"
#include "output/record.h"
#include "cli/png.h"

namespace {

std::string read_file(const std::string &name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Byte of pixel (x, y) of texture row y (row 0 is the bottom of the image), channel c.
unsigned char texel(int x, int y, int c) { return (unsigned char)(c == 0 ? x : c == 1 ? x >> 8 : 17 * y + 1); }

struct RecordTest : testing::Test {
  gl_context ctx;
  GLuint tex = 0;
  std::string dir;
  void SetUp() override {
    GL_CONTEXT_OR_SKIP(ctx);
    char tmpl[] = "/tmp/aq_record_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (tex) glDeleteTextures(1, &tex);
    gl_context_end(&ctx);
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }
};

// Fills the record's buffer as a render's read-back does: bottom row first.
void fill(record *r, int width, int height) {
  unsigned char *px = record_buffer(r, width, height, "test");
  ASSERT_NE(px, nullptr);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) *px++ = texel(x, y, c);
}

TEST_F(RecordTest, OddWidthRowsArePackedTopRowFirst) {
  const int w = 641, h = 5;
  record r;
  record_begin(&r);
  fill(&r, w, h);
  std::string name = dir + "/out.ppm";
  const char *comment = "# abyssquester test\n# software abyssquester\n";
  std::string log = capture_log(log_level, [&] { record_do(&r, name.c_str(), w, h, comment); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + name + "\n");
  EXPECT_EQ(r.bytes, size_t(w) * 3 * h);
  std::string file = read_file(name);
  std::string header = std::string("P6\n") + comment + "641 5\n255\n";
  ASSERT_EQ(file.size(), header.size() + size_t(1923 * h));
  EXPECT_EQ(file.substr(0, header.size()), header);
  for (int row = 0; row < h; ++row) {
    int y = h - 1 - row;  // the file's first row is the texture's last, the top of the image
    const unsigned char *p =
        reinterpret_cast<const unsigned char *>(file.data()) + header.size() + size_t(row) * 1923;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p[3 * x + c], texel(x, y, c)) << "row " << row << " x " << x << " c " << c;
  }
  // A second save reuses the buffer and leaves the existing file alone: the new one gets
  // a counter on its stem.
  unsigned char *buffer = r.buffer;
  fill(&r, w, h);
  EXPECT_EQ(r.buffer, buffer);
  log = capture_log(log_level, [&] { EXPECT_TRUE(record_do(&r, name.c_str(), w, h, "")); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + dir + "/out-1.ppm\n");
  EXPECT_EQ(read_file(name).substr(0, header.size()), header);
  EXPECT_EQ(read_file(dir + "/out-1.ppm").size(), std::string("P6\n641 5\n255\n").size() + size_t(1923 * h));
  EXPECT_EQ(r.failures, 0);
  record_end(&r);
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.bytes, 0u);
}

TEST_F(RecordTest, UnwritableDirectoryIsLoggedAndLaterSavesWork) {
  record r;
  record_begin(&r);
  fill(&r, 8, 4);
  std::string bad = dir + "/missing/out.ppm";
  std::string log = capture_log(log_level, [&] { EXPECT_FALSE(record_do(&r, bad.c_str(), 8, 4, "# x\n")); });
  EXPECT_EQ(log, "ERROR\tcouldn't open output file: " + bad + ": No such file or directory\n");
  EXPECT_EQ(r.failures, 1);
  std::string good = dir + "/ok.ppm";
  fill(&r, 8, 4);
  log = capture_log(log_level, [&] { record_do(&r, good.c_str(), 8, 4, "# x\n"); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + good + "\n");
  EXPECT_EQ(read_file(good).size(), std::string("P6\n# x\n8 4\n255\n").size() + 8 * 3 * 4);
  record_end(&r);
}

// A PNG of the same texture: rows top first, the header's lines as text chunks.
TEST_F(RecordTest, PngHoldsTheSameRowsAndTheHeaderAsText) {
  const int w = 13, h = 3;
  record r;
  record_begin(&r);
  fill(&r, w, h);
  r.format = record_format_png;
  EXPECT_STREQ(record_extension(&r), "png");
  std::string name = dir + "/out.png";
  const char *comment = "# abyssquester 1 + 2 i @ 3\n# software abyssquester\n# image.width 13\n";
  std::string log = capture_log(log_level, [&] { EXPECT_TRUE(record_do(&r, name.c_str(), w, h, comment)); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + name + "\n");
  png_file png = png_file_load(name);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(png.rgb[(size_t(row) * w + x) * 3 + c], texel(x, h - 1 - row, c));
  std::map<std::string, std::string> expected = {
      {"Title", "1 + 2 i @ 3"}, {"Software", "abyssquester"}, {"software", "abyssquester"}, {"image.width", "13"}};
  EXPECT_EQ(png.text, expected);
  record_end(&r);
}

// The statistics and the glitch image read the ida texture (unit 1) into a buffer kept
// between reads: each read must follow the texture through changes of size.
TEST_F(RecordTest, StatisticsAndGlitchImageFollowTheTextureAcrossSizes) {
  const float nan = std::nanf("");
  struct texel4 {
    float i, g;
  };
  // Bottom row first, as the texture holds it.
  const std::vector<texel4> six = {{5, 0}, {-1, 0}, {0, 1}, {nan, 0}, {12, nan}, {3, 0}};
  const std::vector<texel4> one = {{7, 0}};
  auto load = [&](const std::vector<texel4> &t, int w, int h) {
    std::vector<float> px;
    for (const texel4 &p : t) px.insert(px.end(), {p.i, 0.5f, 0.25f, p.g});
    glActiveTexture(GL_TEXTURE1);
    if (!tex) glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, px.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  };
  for (int round = 0; round < 2; ++round) {
    load(six, 3, 2);
    double it, ext, in, gl;
    EXPECT_EQ(image_result(3, 2, &it, &ext, &in, &gl), result_glitch);
    EXPECT_EQ(it, 12);
    EXPECT_DOUBLE_EQ(ext, 50);            // 5, 12, 3
    EXPECT_DOUBLE_EQ(in, 100.0 / 3);     // -1, 0; NaN is neither
    EXPECT_DOUBLE_EQ(gl, 100.0 / 3);     // 1, NaN
    EXPECT_EQ(image_escaped_iterations(3, 2), 20);
    float g[6];
    ASSERT_TRUE(image_read_glitched(g, 3, 2));
    EXPECT_EQ(g[0], 0);  // top row first
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(g[2], 0);
    EXPECT_EQ(g[3], 0);
    EXPECT_EQ(g[4], 0);
    EXPECT_EQ(g[5], 1);

    load(one, 1, 1);
    EXPECT_EQ(image_result(1, 1, &it, &ext, &in, &gl), result_ok);
    EXPECT_EQ(it, 7);
    EXPECT_EQ(ext, 100);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(gl, 0);
  }
}

}  // namespace
