/*
 * Drives poll_ui and poll_swap_buffers against a real OpenGL window and checks both the results
 * they return and the options they change. The fixture's poll and the tests share one
 * render_options. User input is imitated by writing to the global interact record, by calling
 * interact_keyboard from a window callback, or through GLFW itself; the next poll_ui call carries
 * it into the options. The last test renders an image, requests screenshots and compares a saved
 * file with the pixels read back from the render.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "output/filename.h"
#include "gl_context.h"
#include "shell/interact.h"
#include "shell/poll.h"
#include "output/record.h"
#include "render/render.h"
#include "render/render_options.h"

namespace {

// A directory that can't be opened gives an empty list, the same as an empty directory. Skipping
// names that start with a dot also drops "." and "..".
std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> v;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

// A real window, an interactive poll that pumps on every call, and the default view.
struct PollWindowTest : testing::Test {
  gl_context ctx;
  render_options o;
  filename names;
  record rec;
  struct poll *p = nullptr;
  GLuint tex = 0;
  void SetUp() override {
    // Done before the macro that may skip the test, because TearDown still runs after a skip and
    // ends these options.
    render_options_init(&o);
    GL_CONTEXT_OR_SKIP(ctx, 64, 36, true, true);
    mpfr_set_d(o.centerx, -0.75, MPFR_RNDN);
    mpfr_set_d(o.centery, 0, MPFR_RNDN);
    mpfr_set_d(o.radius, 2, MPFR_RNDN);
    o.width = o.win_width = 64;
    o.height = o.win_height = 36;
    filename_begin(&names);
    record_begin(&rec);
    interact_begin(64, 36, o.centerx, o.centery, o.radius, o.weight, o.show_glitches);
    p = poll_new(ctx.window, true, &o, 0, 3600, &names, &rec);
  }
  void TearDown() override {
    poll_delete(p);
    interact_end();
    record_end(&rec);
    if (tex) glDeleteTextures(1, &tex);
    if (ctx.window) gl_context_end(&ctx);
    render_options_end(&o);
  }
};

TEST_F(PollWindowTest, ColouringChangesRefreshWithoutAborting) {
  EXPECT_EQ(poll_ui(p, false), poll_continue);
  interact.weight = 2;  // as the weight keys leave it
  // The changed weight is copied into o and reported once; with both sides equal again, the next
  // call returns poll_continue.
  EXPECT_EQ(poll_ui(p, false), poll_display);
  EXPECT_EQ(o.weight, 2);
  EXPECT_EQ(poll_ui(p, false), poll_continue);
  interact.show_glitches = true;
  EXPECT_EQ(poll_ui(p, false), poll_display);
  EXPECT_TRUE(o.show_glitches);
  interact.weight = NAN;
  EXPECT_EQ(poll_ui(p, false), poll_display);
  EXPECT_EQ(poll_ui(p, false), poll_display);  // NaN never equals itself
  // The view was never touched.
  EXPECT_EQ(mpfr_get_d(o.radius, MPFR_RNDN), 2);
}

// Stands in for the input handlers: runs inside the event pump, like they do.
void zoom_and_quit(GLFWwindow *, int, int) {
  // Both keys are handled in one pump, so a single poll_ui call meets a view change and a quit
  // together.
  interact_keyboard(k_zoom_in, false, false);
  interact_keyboard(k_quit, false, false);
}

TEST_F(PollWindowTest, QuitWithAViewChangeClosesAndAborts) {
  glfwSetWindowSizeCallback(ctx.window, zoom_and_quit);
  glfwSetWindowSize(ctx.window, 80, 40);
  bool pumped = false;
  poll_result r = poll_continue;
  // The resize event can arrive well after the request, so this polls up to 100 times, 10 ms
  // apart, about one second in all.
  for (int i = 0; i < 100 && !pumped; ++i) {
    r = poll_ui(p, false);
    pumped = r != poll_continue;
    if (!pumped) usleep(10000);
  }
  if (!pumped) GTEST_SKIP() << "no resize event from this display";
  EXPECT_EQ(r, poll_abort);
  EXPECT_TRUE(glfwWindowShouldClose(ctx.window));
  EXPECT_FALSE(interact.updated);  // taken by the poll
  // The zoom still reaches the options although the result is an abort: one step takes the radius
  // from 2 to about 1.4142.
  EXPECT_DOUBLE_EQ(mpfr_get_d(o.radius, MPFR_RNDN), 2 * 0.7071067811865476);
}

TEST_F(PollWindowTest, ClosingWindowAborts) {
  glfwSetWindowShouldClose(ctx.window, GLFW_TRUE);
  EXPECT_EQ(poll_ui(p, false), poll_abort);
}

TEST_F(PollWindowTest, WaitingReturnsOnAnEvent) {
  // Queued before the waiting call so that it has something to wake on; an empty event changes
  // nothing, hence poll_continue.
  glfwPostEmptyEvent();
  EXPECT_EQ(poll_ui(p, true), poll_continue);
}

TEST_F(PollWindowTest, BatchPollIgnoresTheInteractionRecord) {
  // Shares o with the fixture's poll, so a weight wrongly copied from interact would show up in
  // o.weight.
  struct poll *batch = poll_new(ctx.window, false, &o, 0, 3600, &names, &rec);
  interact.weight = 3;
  EXPECT_EQ(poll_ui(batch, false), poll_continue);
  EXPECT_EQ(o.weight, 0);
  poll_delete(batch);
}

TEST_F(PollWindowTest, ScreenshotIsSavedAtTheNextSwapOnly) {
  char tmpl[] = "/tmp/aq_poll_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  // The screenshot names are relative, so the working directory decides where the files land.
  ASSERT_EQ(chdir(tmpl), 0);
  // A rendered image to take: screenshots read it back from the render.
  render *state = render_new();
  render_reshape(state, 64, 36, 0, nullptr);
  p->state = state;
  const render_hooks hooks = poll_hooks(p);
  ASSERT_TRUE(render_do(state, &o, &hooks).ended);
  std::vector<unsigned char> rgb = render_get_rgb(state);

  poll_swap_buffers(p);
  EXPECT_TRUE(files_in(dir).empty());
  p->save_screenshot = true;
  // One request, two swaps: the first saves and clears the flag, so the second must add no file.
  poll_swap_buffers(p);
  poll_swap_buffers(p);
  EXPECT_FALSE(p->save_screenshot);
  EXPECT_EQ(p->screenshot_count, 1);
  p->save_screenshot = true;
  poll_swap_buffers(p);
  EXPECT_EQ(p->screenshot_count, 2);

  char *first = filename_name(&names, "ppm", 0, -1, -1);
  char *second = filename_name(&names, "ppm", 1, -1, -1);
  auto files = files_in(dir);
  EXPECT_EQ(files.size(), 2u);
  std::ifstream f(first, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("P6\n# abyssquester -7.5000000000000000e-01 + ", 0), 0u);
  EXPECT_NE(text.find("\n# zoom no\n# tiling no\n"), std::string::npos);
  EXPECT_NE(text.find("\n# stats.result ok\n"), std::string::npos);
  // The image itself, top row first.
  size_t header = text.find("\n64 36\n255\n");
  ASSERT_NE(header, std::string::npos);
  // The matched text is 11 bytes long (1 + 5 + 1 + 3 + 1), so the pixels start right after it.
  std::string pixels = text.substr(header + 11);
  ASSERT_EQ(pixels.size(), rgb.size());
  // The read-back starts with the bottom row, so file row 0 is compared with row 35 of rgb, 192
  // bytes at a time.
  for (int row = 0; row < 36; ++row)
    ASSERT_EQ(pixels.compare(size_t(row) * 64 * 3, 64 * 3,
                             reinterpret_cast<const char *>(rgb.data()) + size_t(35 - row) * 64 * 3, 64 * 3), 0)
        << "row " << row;
  EXPECT_EQ(access(second, R_OK), 0);
  free(first);
  free(second);
  render_delete(state);
  ASSERT_EQ(chdir(old), 0);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
