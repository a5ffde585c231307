#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/logging.h"
#include "shell/progress.h"

TEST(Progress, LineText) {
  struct row {
    int image, images, pass;
    double fraction, elapsed;
    const char *line;
  } rows[] = {
      {1, 4, 1, 0.0, 0.0, "image 1/4    0%  elapsed 0:00  left ?"},
      {2, 4, 1, 0.5, 30.0, "image 2/4   50%  elapsed 0:30  left 0:50"},
      {1, 1, 1, 0.999, 59.6, "image 1/1   99%  elapsed 1:00  left 0:00"},
      {3, 3, 1, 1.0, 7325.0, "image 3/3  100%  elapsed 2:02:05  left 0:00"},
      {2, 4, 2, 0.3, 60.0, "image 2/4  pass 2   30%  elapsed 1:00  left 1:00"},
      {4, 4, 3, 0.3, 60.0, "image 4/4  pass 3   30%  elapsed 1:00  left ?"},
      {1, 2, 1, -1.0 / 0.0, 1.0, "image 1/2    0%  elapsed 0:01  left ?"},
      {1, 1000000, 1, 1e-12, 1.0, "image 1/1000000    0%  elapsed 0:01  left ?"},
  };
  for (const row &r : rows)
    EXPECT_EQ(progress_line(r.image, r.images, r.pass, r.fraction, r.elapsed), r.line);
}

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
  return s;
}

}  // namespace

// On a terminal the line is drawn, a log line clears it first and starts on a clean row,
// and the end leaves the row blank; elsewhere nothing at all is written.
TEST(Progress, DrawsOnlyOnATerminalAndMakesWayForLogLines) {
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);  // no newline translation: the bytes read are the bytes written
  ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  FILE *tty = fdopen(slave, "w");
  ASSERT_NE(tty, nullptr);
  FILE *saved = log_target;
  log_target = tty;

  progress p;
  progress_begin(&p, tty, 2);
  progress_image(&p);
  progress_update(&p, 0.5, 1);
  log_message(LOG_NOTICE, "saved: x.ppm\n");
  progress_update(&p, 1.0, 1);
  progress_end(&p);
  log_message(LOG_NOTICE, "after\n");
  log_target = saved;
  std::string out = drain(master);
  std::fclose(tty);
  close(master);

  std::string first = "image 1/2    0%  elapsed 0:00  left ?";
  std::string blank = "\r" + std::string(first.size(), ' ') + "\r";
  size_t log = out.find("NOTICE\tsaved: x.ppm");
  ASSERT_NE(log, std::string::npos) << out;
  EXPECT_EQ(out.rfind("\r" + first, 0), 0u) << out;
  EXPECT_EQ(out.substr(log - blank.size(), blank.size()), blank) << out;
  EXPECT_NE(out.find("image 1/2  100%", log), std::string::npos) << out;
  // The end clears the line once; the next log line is not preceded by another clearing.
  size_t after = out.find("NOTICE\tafter");
  ASSERT_NE(after, std::string::npos);
  EXPECT_EQ(out.substr(after - 1, 1), "\r");
  EXPECT_EQ(out.find("\r", after), std::string::npos);

  FILE *file = std::tmpfile();
  progress_begin(&p, file, 2);
  progress_image(&p);
  progress_update(&p, 1.0, 1);
  progress_end(&p);
  EXPECT_EQ(std::ftell(file), 0L);
  EXPECT_EQ(log_before_line, nullptr);
  std::fclose(file);
}
