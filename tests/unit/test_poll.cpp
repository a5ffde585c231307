#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/logging.h"
#include "shell/poll.h"
#include "render/render_options.h"

namespace {

void sleep_a_little() {
  timespec ts{0, 2000000};
  nanosleep(&ts, nullptr);
}

// Without a window the poll can still answer everything that comes before an event pump:
// an event interval that never expires keeps it away from the windowing library.
struct PollTest : testing::Test {
  render_options o;
  struct poll *p = nullptr;
  void SetUp() override {
    log_target = stderr;
    render_options_init(&o);
    p = poll_new(nullptr, false, &o, 1e9, 1e9, nullptr, nullptr);
  }
  void TearDown() override {
    poll_delete(p);
    render_options_end(&o);
  }
};

TEST_F(PollTest, NewPollHasNoBudget) {
  EXPECT_TRUE(std::isinf(p->timeout));
  EXPECT_FALSE(p->save_screenshot);
  EXPECT_EQ(p->screenshot_count, 0);
  sleep_a_little();
  EXPECT_EQ(poll_ui(p, false), poll_continue);
  poll_set_timeout(p, INFINITY);
  sleep_a_little();
  EXPECT_EQ(poll_ui(p, false), poll_continue);
}

TEST_F(PollTest, ZeroBudgetTimesOutOnceTimeHasPassed) {
  poll_set_timeout(p, 0);
  sleep_a_little();
  EXPECT_EQ(poll_ui(p, false), poll_timeout);
  EXPECT_EQ(poll_ui(p, false), poll_timeout);
  // A new budget counts from its own setting.
  poll_set_timeout(p, 3600);
  EXPECT_EQ(poll_ui(p, false), poll_continue);
}

TEST_F(PollTest, DisplayIntervalAsksForARefresh) {
  p->display_timeout = 0;
  sleep_a_little();
  EXPECT_EQ(poll_ui(p, false), poll_display);
  p->display_timeout = 3600;
  EXPECT_EQ(poll_ui(p, false), poll_continue);
  // A time-out wins over a due refresh.
  p->display_timeout = 0;
  poll_set_timeout(p, 0);
  sleep_a_little();
  EXPECT_EQ(poll_ui(p, false), poll_timeout);
}

}  // namespace
