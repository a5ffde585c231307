#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gl_context.h"
#include "log_capture.h"
#include "record.h"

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
  // The colour image lives on texture unit 0, as the render engine keeps it.
  void make_texture(int width, int height) {
    std::vector<unsigned char> px;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) px.push_back(texel(x, y, c));
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
};

TEST_F(RecordTest, OddWidthRowsArePackedTopRowFirst) {
  const int w = 641, h = 5;
  make_texture(w, h);
  record r;
  record_begin(&r);
  std::string name = dir + "/out.ppm";
  const char *comment = "# abyssquester test\n# software abyssquester\n";
  std::string log = capture_log(log_level, [&] { record_do(&r, name.c_str(), w, h, comment); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + name + "\n");
  EXPECT_EQ(r.bytes, w * 3 * h);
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
  // The pack alignment is left as it was found.
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);

  // A second save reuses the buffer and replaces an existing file.
  record_do(&r, name.c_str(), w, h, "");
  EXPECT_EQ(read_file(name).size(), std::string("P6\n641 5\n255\n").size() + size_t(1923 * h));
  record_end(&r);
  EXPECT_EQ(r.buffer, nullptr);
  EXPECT_EQ(r.bytes, 0);
}

TEST_F(RecordTest, UnwritableDirectoryIsLoggedAndLaterSavesWork) {
  make_texture(8, 4);
  record r;
  record_begin(&r);
  std::string bad = dir + "/missing/out.ppm";
  std::string log = capture_log(log_level, [&] { record_do(&r, bad.c_str(), 8, 4, "# x\n"); });
  EXPECT_EQ(log, "ERROR\tcouldn't open output file: " + bad + "\n");
  std::string good = dir + "/ok.ppm";
  log = capture_log(log_level, [&] { record_do(&r, good.c_str(), 8, 4, "# x\n"); });
  EXPECT_EQ(log, "NOTICE\tsaved: " + good + "\n");
  EXPECT_EQ(read_file(good).size(), std::string("P6\n# x\n8 4\n255\n").size() + 8 * 3 * 4);
  record_end(&r);
}

TEST_F(RecordTest, FullDeviceIsAShortWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  make_texture(64, 64);
  record r;
  record_begin(&r);
  std::string log = capture_log(log_level, [&] { record_do(&r, "/dev/full", 64, 64, "# x\n"); });
  EXPECT_EQ(log.find("saved"), std::string::npos);
  EXPECT_NE(log.find("ERROR\terror writing to file: /dev/full\n"), std::string::npos) << log;
  record_end(&r);
}

}  // namespace
