// Windows' MulDiv, which the dialog manager and the dialog font scale their units with.
#include <gtest/gtest.h>

#include "win32.h"

TEST(Module, MulDivRoundsHalfAwayFromZeroAndGivesMinusOneForAZeroDivisor) {
  struct {
    int n, num, den, expected;
  } cases[] = {{119, 6, 4, 179}, {10, 3, 4, 8}, {-10, 3, 4, -8},  {7, 1, 2, 4},
               {-7, 1, 2, -4},   {5, 1, 0, -1}, {159, 13, 8, 258}};
  for (auto& c : cases)
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}
