/*
 * Checks the tables that number the pixels of a 2^k by 2^k block in the order they are computed.
 * The numbers table maps a position to its slice and the positions table maps back, so the tests
 * read one against the other. The fixture builds the tables for each test and frees them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "render/slice.h"

namespace {

struct Tables : testing::Test {
  slice_table *t = nullptr;
  void SetUp() override {
    t = slice_table_new_tables();
    ASSERT_TRUE(t);
  }
  void TearDown() override { slice_table_delete_tables(t); }
};

}  // namespace

TEST_F(Tables, LevelTwoExampleAndLowLevels) {
  const uint16_t expect[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const uint16_t *n = slice_table_numbers(t, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(n[i * 4 + j], expect[i][j]) << i << "," << j;
  const int level1[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    int i = -1, j = -1;
    slice_table_coords(t, 1, k, &i, &j);
    EXPECT_EQ(i, level1[k][0]);
    EXPECT_EQ(j, level1[k][1]);
  }
  int i = -1, j = -1;
  slice_table_coords(t, 0, 0, &i, &j);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 0);
}

TEST_F(Tables, EveryLevelIsAnInversePermutationThatRefinesEvenly) {
  for (int k = 0; k <= SLICE_MAX; ++k) {
    int size = 1 << k;
    const uint16_t *n = slice_table_numbers(t, k);
    const slice_coord *c = slice_table_positions(t, k);
    std::set<int> seen;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) {
        int v = n[i * size + j];
        seen.insert(v);
        ASSERT_EQ(c[v].i, i);
        ASSERT_EQ(c[v].j, j);
        if (k > 0 && i % 2 == 0 && j % 2 == 0) {
          // An even position keeps the number its half has one level down: (2, 2) at level 2 is
          // slice 1, as is (1, 1) at level 1.
          ASSERT_EQ(v, slice_table_numbers(t, k - 1)[(i / 2) * (size / 2) + j / 2]);
        }
      }
    ASSERT_EQ(int(seen.size()), size * size);
    ASSERT_EQ(*seen.rbegin(), size * size - 1);
    // After the first 4^m slices the computed pixels form the grid of spacing 2^(k-m).
    for (int m = 0; m <= k; ++m) {
      // At k = 2 and m = 1, slices 0 to 3 lie at (0, 0), (2, 2), (0, 2) and (2, 0), the grid of
      // spacing 2.
      std::set<std::pair<int, int>> first, grid;
      for (int s = 0; s < (1 << (2 * m)); ++s) {
        int i, j;
        slice_table_coords(t, k, s, &i, &j);
        first.insert({i, j});
      }
      int step = 1 << (k - m);
      for (int i = 0; i < size; i += step)
        for (int j = 0; j < size; j += step) grid.insert({i, j});
      ASSERT_EQ(first, grid) << "level " << k << " after 4^" << m;
    }
  }
}
