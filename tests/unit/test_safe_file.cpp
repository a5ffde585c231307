/*
 * Checks the naming and the final step of files that are first written under a temporary name.
 * safe_file_begin opens the hidden file, the caller writes through its stream, and safe_file_end
 * either puts it in place or removes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "log_capture.h"
#include "output/safe_file.h"

TEST(SafeFile, CounterGoesOnTheStem) {
  struct row {
    const char *name;
    int n;
    const char *expected;
  };
  // Only a dot inside the last path part splits off an extension, and not a leading one:
  // dir.d/plain and dir/.hidden get the counter at their end. A count of 0 changes nothing.
  const row rows[] = {
      {"a_0000_00_00.ppm", 0, "a_0000_00_00.ppm"},
      {"a_0000_00_00.ppm", 2, "a_0000_00_00-2.ppm"},
      {"dir.d/plain", 1, "dir.d/plain-1"},
      {"dir/.hidden", 1, "dir/.hidden-1"},
      {"x.tar.png", 12, "x.tar-12.png"},
  };
  for (const auto &r : rows) EXPECT_EQ(safe_file_counted(r.name, r.n), r.expected) << r.name;
}

// Until it is kept, the file exists only under a hidden temporary name; dropped, it is gone.
TEST(SafeFile, AppearsOnlyWhenKept) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("aq_safe_file_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string name = (dir / "image.ppm").string();
  for (bool keep : {false, true}) {
    safe_file f;
    ASSERT_TRUE(safe_file_begin(&f, name.c_str()));
    std::fputs("P6\n", f.file);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(safe_file_end(&f, keep), keep);
    EXPECT_EQ(fs::exists(name), keep);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), keep ? 1 : 0);
  }
  EXPECT_EQ(std::ifstream(name).get(), 'P');
  fs::remove_all(dir);
}
