// The desktop's scale without a display: Xft.dpi read from X resources' text as Xft reads it, and
// the dialog's pictures scaled by the box filter: crisp at whole scales, every colour kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dialogs/dialog.h"
#include "platform/process/layer.h"

namespace {

TEST(DesktopScale, XftDpiIsReadAsXftReadsItAndKeptWithinTheScalesThePlatformOffers) {
  struct Case {
    const char* resources;
    int dpi;
  };
  const Case cases[] = {
      {nullptr, 96},  // no RESOURCE_MANAGER at all
      {"", 96},
      {"Xft.antialias:\t1\nXft.hinting:\t1\n", 96},  // resources, but no dpi
      {"Xft.dpi:\t192\n", 192},
      {"Xft.dpi: 144", 144},  // the last line without its line feed
      {"Xft.dpi:\t120.4\n", 120},
      {"Xft.dpi:\t120.5\n", 121},  // the nearest whole number
      {"*dpi:\t192\n", 192},       // a wildcard Xft's own lookup matches as well
      {"Xft*dpi:\t168\n", 168},
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},           // the last one holds, as with xrdb
      {"! Xft.dpi:\t192\n", 96},                        // a comment
      {"Xcursor.size:\t48\nXft.dpi:\t\\\n192\n", 192},  // a continued line
      {"xft.dpi:\t192\n", 96},  // resource names are matched with their case
      {"Xft.dpi:\t72\n", 96},   // never smaller than the platform's 100 %
      {"Xft.dpi:\t0\n", 96},
      {"Xft.dpi:\t-192\n", 96},
      {"Xft.dpi:\tlarge\n", 96},
      {"Xft.dpi:\tnan\n", 96},
      {"Xft.dpi:\t9600\n", 480},  // never larger than the platform's 500 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources ? c.resources : "(none)");
    EXPECT_EQ(layer::DpiFromResources(c.resources), c.dpi);
  }
}

// A 3 x 2 picture of six colours, each pixel one colour in every channel (alpha included).
const std::vector<uint32_t> kSix = {0xFF102030, 0xFF405060, 0xFF708090,
                                    0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};

TEST(DesktopScale, APictureAtAWholeScaleIsEachPixelMadeASquare) {
  for (int dpi : {96, 192, 288}) {
    SCOPED_TRACE(dpi);
    int width = 0, height = 0;
    std::vector<uint32_t> scaled;
    layer::dialog::ScalePicture(3, 2, kSix, dpi, &width, &height, &scaled);
    int n = dpi / 96;
    ASSERT_EQ(width, 3 * n);
    ASSERT_EQ(height, 2 * n);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        EXPECT_EQ(scaled[y * width + x], kSix[(y / n) * 3 + x / n]) << x << "," << y;
  }
}

TEST(DesktopScale, APictureBetweenWholeScalesMixesOnlyTheEdgesBetweenColours) {
  // A black and a white column, 2 x 1, at 150 %: 3 x 1 (rounded as MulDiv rounds: 3).
  const std::vector<uint32_t> blackWhite = {0xFF000000, 0xFFFFFFFF};
  int width = 0, height = 0;
  std::vector<uint32_t> scaled;
  layer::dialog::ScalePicture(2, 1, blackWhite, 144, &width, &height, &scaled);
  ASSERT_EQ(width, 3);
  ASSERT_EQ(height, 2);  // 1.5 rows, rounded up by MulDiv
  // The middle pixel covers half of each: grey; the outer ones are the colours themselves.
  EXPECT_EQ(scaled[0], 0xFF000000u);
  EXPECT_EQ(scaled[1], 0xFF808080u);
  EXPECT_EQ(scaled[2], 0xFFFFFFFFu);
  EXPECT_EQ(scaled[3], 0xFF000000u);
  // A picture of one colour stays that colour at any scale, its corner too (the colour that fills
  // the rest of a centred picture's control).
  const std::vector<uint32_t> green(98 * 48, 0xFF00FF00);
  for (int dpi : {120, 144, 168, 200, 480}) {
    SCOPED_TRACE(dpi);
    layer::dialog::ScalePicture(98, 48, green, dpi, &width, &height, &scaled);
    EXPECT_EQ(width, MulDiv(98, dpi, 96));
    EXPECT_EQ(height, MulDiv(48, dpi, 96));
    for (uint32_t p : scaled) ASSERT_EQ(p, 0xFF00FF00u);
  }
  // Nothing to scale: nothing out.
  layer::dialog::ScalePicture(3, 2, {}, 192, &width, &height, &scaled);
  EXPECT_EQ(width, 0);
  EXPECT_TRUE(scaled.empty());
}

}  // namespace
