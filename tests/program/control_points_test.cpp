// The control points: their initial table, selection by index and unclamped moves.
#include "demo/control_points.h"

#include <gtest/gtest.h>

namespace {

// A separate copy of the expected values, so a changed table in the program fails the test instead
// of being followed silently.
const ControlPoint Initial[CONTROL_POINT_COUNT] = {
    {10, 10}, {30, 50}, {15, 54}, {62, 35}, {63, 11},
    {44, 51}, {10, 41}, {31, 15}, {12, 31}, {13, 13},
};

// Taking the array by reference keeps its length in the type, so a table of another size does not
// compile.
void ExpectTable(const ControlPoint (&expected)[CONTROL_POINT_COUNT]) {
  for (int i = 0; i < CONTROL_POINT_COUNT; ++i) {
    EXPECT_EQ(ControlPointTable[i].x, expected[i].x) << "point " << i;
    EXPECT_EQ(ControlPointTable[i].y, expected[i].y) << "point " << i;
  }
}

// Defined first and run in a process of its own under CTest, so it sees the table as the program
// starts with it.
TEST(ControlPoints, StartWithTheTenInitialPointsAndPointOneSelected) {
  ExpectTable(Initial);
  EXPECT_EQ(SelectedPoint, 1);
}

class ControlPointsTest : public ::testing::Test {
 protected:
  // Moves and selections write to globals, so each test starts by undoing those of the one before.
  void SetUp() override { ResetControlPoints(); }
};

TEST_F(ControlPointsTest, AMoveAtStartChangesPointOneOnly) {
  MoveSelectedPoint(1.0f, 0.0f);
  ControlPoint expected[CONTROL_POINT_COUNT];
  std::copy(std::begin(Initial), std::end(Initial), expected);
  // Point 1 starts selected at (30, 50), so one step right gives (31, 50) and the other nine stay
  // as they were.
  expected[1] = {31, 50};
  ExpectTable(expected);
}

TEST_F(ControlPointsTest, SelectingThreeThenTwoStepsLeftLeavesPointThreeAtSixtyThirtyFive) {
  SelectPoint(3);
  // Moves add up: 62 - 1 - 1 = 60, with y left at 35.
  MoveSelectedPoint(-1.0f, 0.0f);
  MoveSelectedPoint(-1.0f, 0.0f);
  EXPECT_EQ(ControlPointTable[3].x, 60.0f);
  EXPECT_EQ(ControlPointTable[3].y, 35.0f);
}

TEST_F(ControlPointsTest, SelectingAPointMovesNothing) {
  // Covers both ends of the index range, 0 and 9, and one between.
  for (int n : {0, 9, 4}) {
    SelectPoint(n);
    EXPECT_EQ(SelectedPoint, n);
    ExpectTable(Initial);
  }
}

TEST_F(ControlPointsTest, MovesAreNotClampedInAnyDirection) {
  SelectPoint(0);
  // 10 - 500 = -490 and 10 + 700 = 710. Whole numbers of this size are exact in a float, so the
  // sums can be compared without a tolerance.
  for (int i = 0; i < 500; ++i) MoveSelectedPoint(-1.0f, 0.0f);
  for (int i = 0; i < 700; ++i) MoveSelectedPoint(0.0f, 1.0f);
  EXPECT_EQ(ControlPointTable[0].x, -490.0f);
  EXPECT_EQ(ControlPointTable[0].y, 710.0f);
  SelectPoint(9);
  // 13 + 300 = 313 and 13 - 300 = -287.
  for (int i = 0; i < 300; ++i) MoveSelectedPoint(1.0f, 0.0f);
  for (int i = 0; i < 300; ++i) MoveSelectedPoint(0.0f, -1.0f);
  EXPECT_EQ(ControlPointTable[9].x, 313.0f);
  EXPECT_EQ(ControlPointTable[9].y, -287.0f);
}

TEST_F(ControlPointsTest, ResetRestoresTheTableAndSelection) {
  SelectPoint(7);
  MoveSelectedPoint(5.0f, -5.0f);
  ResetControlPoints();
  ExpectTable(Initial);
  EXPECT_EQ(SelectedPoint, 1);
}

}  // namespace
