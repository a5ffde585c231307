#include <gtest/gtest.h>

#include "render/completion.h"
#include "platform/logging.h"

namespace {
struct Completion : testing::Test {
  completion c{};
  void SetUp() override {
    if (!log_target) log_target = stderr;
  }
};
}  // namespace

TEST_F(Completion, WorkedExampleEndsAfterFourCycles) {
  completion_start(&c, 1000);
  EXPECT_TRUE(completion_update(&c, 900, 100, 1, 0.01));  // 9 < 100: not quiet
  EXPECT_FALSE(c.almost);
  EXPECT_FALSE(completion_done(&c));
  EXPECT_TRUE(completion_update(&c, 895, 5, 1, 0.01));  // 8.95 >= 5: quiet
  EXPECT_TRUE(c.almost);
  EXPECT_FALSE(completion_done(&c));
  EXPECT_FALSE(completion_update(&c, 892, 3, 1, 0.01));  // 3 < 4: no check
  EXPECT_TRUE(completion_update(&c, 890, 2, 1, 0.01));   // 8.9 >= 5: quiet again
  EXPECT_TRUE(completion_done(&c));
  EXPECT_EQ(c.iteration_target, 8);
}

TEST_F(Completion, NothingLiveEndsAtOnceAndNoEscapeIsNeverQuiet) {
  completion_start(&c, 10);
  EXPECT_TRUE(completion_update(&c, 0, 10, 1, 0.01));
  EXPECT_TRUE(completion_done(&c));

  completion_start(&c, 10);
  for (int k = 0; k < 100; ++k) completion_update(&c, 10, 0, 1, 1.0);
  EXPECT_FALSE(completion_done(&c));
  EXPECT_FALSE(c.almost);
}

TEST_F(Completion, ResetKeepsTheScheduleAndZeroSharpnessNeedsSilence) {
  completion_start(&c, 100);
  for (int k = 0; k < 64; ++k) completion_update(&c, 100, k == 0 ? 1 : 0, 1, 0.0);
  EXPECT_TRUE(completion_done(&c));
  EXPECT_EQ(c.iteration_target, 128);
  completion_reset(&c, 50);
  EXPECT_FALSE(completion_done(&c));
  EXPECT_EQ(c.iteration_target, 128);
  for (int k = 0; k < 127; ++k) EXPECT_FALSE(completion_update(&c, 50, 1, 1, 0.0));
  EXPECT_TRUE(completion_update(&c, 50, 0, 1, 0.0));
  EXPECT_FALSE(c.almost);  // 127 escapes in the window with sharpness 0
}

// The progress line shows this estimate: it starts at 0, climbs through the worked
// example and reaches 1 exactly when the slice ends.
TEST_F(Completion, ProgressFollowsTheWorkedExample) {
  completion_start(&c, 1000);
  EXPECT_EQ(completion_progress(&c), 0.0);
  struct step {
    int live, escaped;
    double progress;
  } steps[] = {
      {900, 100, 0.1 + 0.9 * 1 / 4},      // not quiet: the end is two checks away, at 4
      {895, 5, 0.105 + 0.895 * 2 / 4},    // quiet once: the next check, at 4, may end it
      {892, 3, 0.108 + 0.892 * 3 / 4},
      {890, 2, 1.0},                      // done
  };
  for (const step &s : steps) {
    completion_update(&c, s.live, s.escaped, 1, 0.01);
    EXPECT_DOUBLE_EQ(completion_progress(&c), s.progress) << s.live;
  }
  completion_start(&c, 0);
  EXPECT_EQ(completion_progress(&c), 0.0);
}
