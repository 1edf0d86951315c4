// The arithmetic of emulated display modes: which sizes an output offers, where a granted size's
// picture sits on the output (scaled as large as fits with its aspect kept, centred, the bars the
// rest), and where a point of the output lands in the picture.
#include "platform/display_modes/emulated_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace {

using layer::EmulatedSizes;
using layer::Letterbox;
using layer::ModeSize;
using layer::OutputToPicture;
using layer::Placement;

struct Case {
  const char* name;
  int width, height;              // the granted mode
  int outputWidth, outputHeight;  // the output
  Placement placed;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " on " << c.outputWidth << "x" << c.outputHeight;
}

class LetterboxTest : public ::testing::TestWithParam<Case> {};

TEST_P(LetterboxTest, ThePictureKeepsItsAspectAndIsCentredBetweenEqualBars) {
  const Case& c = GetParam();
  Placement placed = Letterbox(c.width, c.height, c.outputWidth, c.outputHeight);
  EXPECT_EQ(placed, c.placed) << placed.x << "," << placed.y << " " << placed.width << "x"
                              << placed.height;
  // Within the output, touching two opposite edges, the bars on the other two sides equal (to
  // the pixel an odd remainder leaves).
  EXPECT_TRUE(placed.width == c.outputWidth || placed.height == c.outputHeight);
  int left = placed.x, right = c.outputWidth - placed.x - placed.width;
  int top = placed.y, bottom = c.outputHeight - placed.y - placed.height;
  EXPECT_GE(left, 0);
  EXPECT_GE(top, 0);
  EXPECT_LE(right - left, 1);
  EXPECT_LE(bottom - top, 1);
  EXPECT_GE(right - left, 0);
  EXPECT_GE(bottom - top, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LetterboxTest,
    ::testing::Values(
        // 4:3 on 5:4: bars above and below.
        Case{"FourThreeOnFiveFour", 800, 600, 1280, 1024, {0, 32, 1280, 960}},
        // 4:3 on 16:9: bars left and right.
        Case{"FourThreeOnSixteenNine", 800, 600, 1920, 1080, {240, 0, 1440, 1080}},
        Case{"FourThreeOnSixteenTen", 1024, 768, 1280, 800, {106, 0, 1067, 800}},
        // 5:4 on 16:9, and 16:9 on 4:3 (bars above and below again).
        Case{"FiveFourOnSixteenNine", 1280, 1024, 1920, 1080, {285, 0, 1350, 1080}},
        Case{"SixteenNineOnFourThree", 1280, 720, 1600, 1200, {0, 150, 1600, 900}},
        // Equal aspects fill the output, scaled up or not at all: no bars.
        Case{"FourThreeOnFourThree", 640, 480, 1024, 768, {0, 0, 1024, 768}},
        Case{"TheOutputsOwnSize", 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        // An output on its side: the picture across its width, centred in its height.
        Case{"FourThreeOnAPortraitOutput", 800, 600, 1080, 1920, {0, 555, 1080, 810}},
        // An odd remainder: the extra pixel goes to the bar after the picture.
        Case{"OddRemainder", 800, 600, 1281, 1024, {0, 31, 1281, 961}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(EmulatedSizesTest, TheOutputOffersItsOwnSizeFirstThenTheCommonSizesThatFitWidestFirst) {
  std::vector<ModeSize> expected = {{1280, 1024}, {1280, 960}, {1280, 800}, {1280, 720},
                                    {1152, 864},  {1024, 768}, {800, 600},  {640, 480}};
  EXPECT_EQ(EmulatedSizes(1280, 1024), expected);
  // A size that fits one way but not the other is not offered: 1600 x 900 on 1600 x 1200 is,
  // 1920 x 1080 on 1600 x 1200 is not.
  std::vector<ModeSize> fourThree = EmulatedSizes(1600, 1200);
  EXPECT_EQ(fourThree.front(), (ModeSize{1600, 1200}));
  EXPECT_NE(std::find(fourThree.begin(), fourThree.end(), ModeSize{1600, 900}), fourThree.end());
  EXPECT_EQ(std::find(fourThree.begin(), fourThree.end(), ModeSize{1920, 1080}), fourThree.end());
  // An output of an uncommon size still offers itself; an output smaller than every common size
  // offers nothing else.
  EXPECT_EQ(EmulatedSizes(1000, 700), (std::vector<ModeSize>{{1000, 700}, {800, 600}, {640, 480}}));
  EXPECT_EQ(EmulatedSizes(600, 400), (std::vector<ModeSize>{{600, 400}}));
  EXPECT_TRUE(EmulatedSizes(0, 0).empty());
}

TEST(OutputToPictureTest, PointsOfTheOutputLandInThePictureAndBarsAtItsNearestEdge) {
  Placement placed = Letterbox(800, 600, 1920, 1080);  // 240, 0, 1440 x 1080
  struct {
    int x, y, pictureX, pictureY;
  } points[] = {
      {240, 0, 0, 0},        // the picture's top-left corner
      {960, 540, 400, 300},  // the output's centre is the picture's
      {1679, 1079, 799, 599},
      {10, 500, 0, 277},      // on the left bar: the left edge
      {1900, 1079, 799, 599}  // on the right bar: the right edge
  };
  for (const auto& p : points) {
    int x = p.x, y = p.y;
    OutputToPicture(placed, 800, 600, &x, &y);
    EXPECT_EQ(x, p.pictureX) << "from " << p.x << "," << p.y;
    EXPECT_EQ(y, p.pictureY) << "from " << p.x << "," << p.y;
  }
}

}  // namespace
