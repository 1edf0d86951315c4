// The bitmap font on a real window: where and in what colour Font::Print draws, the state it
// leaves, what it draws before its lists exist, and what the style flags ask the font mapper for.
#include "text/bitmap_font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "support/gl_capture.h"

using testing_support::CaptureFeedback;
using testing_support::FeedbackItem;
using testing_support::Image;
using testing_support::ReadPixels;
using testing_support::RunningApplication;

namespace {

class BitmapFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.ok());
    ASSERT_NE(app.font(), nullptr);
    ASSERT_NE(app.font()->ListBase(), 0u);
    width = app.clientWidth();
    height = app.clientHeight();
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The glBitmap calls one Print makes, in order.
  std::vector<FeedbackItem> Bitmaps(Font* font, float x, float y, const char* text) {
    std::vector<FeedbackItem> bitmaps;
    for (const FeedbackItem& item : CaptureFeedback([&] { font->Print(x, y, "%s", text); }))
      if (item.token == GL_BITMAP_TOKEN) bitmaps.push_back(item);
    return bitmaps;
  }

  // The frame after a clear and one Print, read back whole.
  Image Printed(Font* font, float x, float y, const char* text) {
    glClear(GL_COLOR_BUFFER_BIT);
    font->Print(x, y, "%s", text);
    return ReadPixels(0, 0, width, height);
  }

  RunningApplication app;
  int width = 0;
  int height = 0;
};

int LitCount(const Image& image) {
  int lit = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) lit += image.Lit(x, y);
  return lit;
}

TEST_F(BitmapFontTest, PrintLeavesTheFontColourAndTheModelviewStackSelected) {
  struct Case {
    GLenum modeBefore;
    bool recolour;
    const char* format;
  };
  const Case cases[] = {
      {GL_MODELVIEW, false, "CP %i"}, {GL_PROJECTION, false, "CP %i"}, {GL_TEXTURE, false, "CP %i"},
      {GL_PROJECTION, true, "CP %i"}, {GL_PROJECTION, false, ""},      {GL_TEXTURE, true, ""},
  };
  BitmapFont* font = app.font();
  for (const Case& c : cases) {
    if (c.recolour)
      font->SetColour(0.25f, 0.5f, 0.75f);
    else
      font->SetColour(1.0f, 1.0f, 1.0f);
    GLfloat projectionBefore[16], modelviewBefore[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewBefore);
    GLint projectionDepthBefore = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepthBefore);

    glColor3f(0.1f, 0.2f, 0.3f);
    glMatrixMode(c.modeBefore);
    font->Print(0.1f, 0.5f, c.format, 7);

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW) << "mode before " << c.modeBefore << " format '" << c.format
                                  << "'";
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], font->red);
    EXPECT_FLOAT_EQ(colour[1], font->green);
    EXPECT_FLOAT_EQ(colour[2], font->blue);

    // The orthographic projection was the font's own: the caller's comes back.
    GLfloat projectionAfter[16], modelviewAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    GLint projectionDepthAfter = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepthAfter);
    EXPECT_EQ(projectionDepthAfter, projectionDepthBefore);
    for (int i = 0; i < 16; ++i) {
      EXPECT_FLOAT_EQ(projectionAfter[i], projectionBefore[i]) << i;
      EXPECT_FLOAT_EQ(modelviewAfter[i], modelviewBefore[i]) << i;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BitmapFontTest, ANewFontDrawsWhiteUntilItsColourIsSet) {
  BitmapFont* font = app.font();
  EXPECT_EQ(font->red, 1.0f);
  EXPECT_EQ(font->green, 1.0f);
  EXPECT_EQ(font->blue, 1.0f);

  struct Case {
    bool recolour;
    unsigned char r, g, b;
  };
  for (const Case& c : {Case{false, 255, 255, 255}, Case{true, 255, 0, 0}}) {
    if (c.recolour) font->SetColour(1.0f, 0.0f, 0.0f);
    // The raster colour is what the glyphs are drawn in.
    std::vector<FeedbackItem> bitmaps = Bitmaps(font, 0.1f, 0.5f, "H");
    ASSERT_EQ(bitmaps.size(), 1u);
    EXPECT_FLOAT_EQ(bitmaps[0].vertices[0].r, c.r / 255.0f);
    EXPECT_FLOAT_EQ(bitmaps[0].vertices[0].g, c.g / 255.0f);
    EXPECT_FLOAT_EQ(bitmaps[0].vertices[0].b, c.b / 255.0f);

    Image image = Printed(font, 0.1f, 0.5f, "H");
    int lit = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        if (!image.Lit(x, y)) continue;
        ++lit;
        const unsigned char* p = image.At(x, y);
        ASSERT_EQ(p[0], c.r) << x << "," << y;
        ASSERT_EQ(p[1], c.g) << x << "," << y;
        ASSERT_EQ(p[2], c.b) << x << "," << y;
      }
    EXPECT_GT(lit, 10);
  }
}

TEST_F(BitmapFontTest, TextStandsAtViewportFractionsUnderTheCallersModelview) {
  BitmapFont* font = app.font();
  struct Case {
    float x, y;
    float translateX, translateY;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0}, {0.5f, 0.25f, 0, 0}, {0.0f, 0.95f, 0, 0}, {0.5f, 0.25f, 0.25f, 0.5f}};
  for (const Case& c : cases) {
    glLoadIdentity();
    glTranslatef(c.translateX, c.translateY, 0.0f);
    std::vector<FeedbackItem> bitmaps = Bitmaps(font, c.x, c.y, "AB");
    glLoadIdentity();
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_NEAR(bitmaps[0].vertices[0].x, (c.x + c.translateX) * width, 1e-3);
    EXPECT_NEAR(bitmaps[0].vertices[0].y, (c.y + c.translateY) * height, 1e-3);
    // Left to right along the baseline.
    EXPECT_GT(bitmaps[1].vertices[0].x, bitmaps[0].vertices[0].x);
    EXPECT_EQ(bitmaps[1].vertices[0].y, bitmaps[0].vertices[0].y);
  }
}

TEST_F(BitmapFontTest, PrintBeforeCreateDrawsNothing) {
  // The application's font owns lists from 1 up; a font without lists must not borrow them.
  BitmapFont fresh;
  EXPECT_EQ(fresh.ListBase(), 0u);
  EXPECT_TRUE(Bitmaps(&fresh, 0.1f, 0.5f, "CP 1 : (30.00, 50.00)").empty());
  EXPECT_EQ(LitCount(Printed(&fresh, 0.1f, 0.5f, "CP 1 : (30.00, 50.00)")), 0);
  // And it still leaves the state as any Print does.
  glMatrixMode(GL_PROJECTION);
  fresh.Print(0.1f, 0.5f, "x");
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(BitmapFontTest, Code255DrawsNothingAndDoesNotAdvance) {
  BitmapFont* font = app.font();
  std::vector<FeedbackItem> plain = Bitmaps(font, 0.1f, 0.5f, "AB");
  std::vector<FeedbackItem> with255 = Bitmaps(font, 0.1f, 0.5f,
                                              "A\xff"
                                              "B\xff");
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(with255.size(), 2u);
  EXPECT_EQ(with255[1].vertices[0].x, plain[1].vertices[0].x);
  EXPECT_TRUE(Printed(font, 0.1f, 0.5f,
                      "A\xff"
                      "B\xff") == Printed(font, 0.1f, 0.5f, "AB"));
  EXPECT_EQ(LitCount(Printed(font, 0.1f, 0.5f, "\xff\xff\xff")), 0);
}

TEST_F(BitmapFontTest, EveryPrintableCharacterAdvancesByTheSameWidthSpacesIncluded) {
  // Courier New is a fixed-pitch face: the labels' columns line up only if every glyph, the
  // blank ones included, moves the raster position by the same amount.
  BitmapFont* font = app.font();
  std::string text;
  for (int c = 32; c < 127; ++c) text += static_cast<char>(c);
  std::vector<FeedbackItem> bitmaps = Bitmaps(font, 0.0f, 0.5f, text.c_str());
  ASSERT_EQ(bitmaps.size(), text.size());
  float advance = bitmaps[1].vertices[0].x - bitmaps[0].vertices[0].x;
  EXPECT_GE(advance, 6.0f);
  EXPECT_LE(advance, 8.0f);
  for (size_t i = 1; i < bitmaps.size(); ++i)
    EXPECT_FLOAT_EQ(bitmaps[i].vertices[0].x - bitmaps[i - 1].vertices[0].x, advance)
        << "after '" << text[i - 1] << "'";
}

TEST_F(BitmapFontTest, TextLongerThan511CharactersIsCut) {
  std::string text(600, 'A');
  EXPECT_EQ(Bitmaps(app.font(), 0.0f, 0.5f, text.c_str()).size(), 511u);
}

// What one glyph drew, seen against the baseline it stood on.
struct Ink {
  Image image;
  int lit = 0;
  int litBelowBaseline = 0;
  int litAboveBaseline = 0;
  // How far the upper half of the ink leans right of the lower half, in pixels.
  double lean = 0;
};

TEST_F(BitmapFontTest, StyleFlagsAskForWeightSlantUnderlineAndStrikeOut) {
  auto inkOf = [&](BitmapFont* font, const char* text) {
    Ink ink;
    std::vector<FeedbackItem> bitmaps = Bitmaps(font, 0.25f, 0.5f, text);
    EXPECT_EQ(bitmaps.size(), 1u);
    int baseline = bitmaps.empty() ? 0 : static_cast<int>(bitmaps[0].vertices[0].y);
    ink.image = Printed(font, 0.25f, 0.5f, text);
    double upperX = 0, lowerX = 0;
    int upper = 0, lower = 0;
    for (int y = 0; y < ink.image.height; ++y)
      for (int x = 0; x < ink.image.width; ++x) {
        if (!ink.image.Lit(x, y)) continue;
        ++ink.lit;
        if (y < baseline) ++ink.litBelowBaseline;
        if (y >= baseline) ++ink.litAboveBaseline;
        if (y >= baseline + 5) upperX += x, ++upper;
        if (y >= baseline && y < baseline + 3) lowerX += x, ++lower;
      }
    if (upper && lower) ink.lean = upperX / upper - lowerX / lower;
    return ink;
  };
  std::vector<std::unique_ptr<BitmapFont>> fonts;
  auto make = [&](int styleFlags) {
    fonts.push_back(std::make_unique<BitmapFont>());
    EXPECT_TRUE(fonts.back()->Create("Courier New", 12, FONT_BITMAP, styleFlags));
    return fonts.back().get();
  };
  BitmapFont* normal = make(FONT_NORMAL);
  Ink normalH = inkOf(normal, "H"), normalSpace = inkOf(normal, " ");
  ASSERT_GT(normalH.lit, 10);
  EXPECT_EQ(normalH.litBelowBaseline, 0);
  EXPECT_EQ(normalSpace.lit, 0);

  // Neither weight flag asks for any weight, which the installed regular face answers.
  EXPECT_TRUE(inkOf(make(0), "H").image == normalH.image);

  Ink boldH = inkOf(make(FONT_BOLD), "H");
  EXPECT_GT(boldH.lit, normalH.lit + 5) << "bold strokes are wider";
  EXPECT_TRUE(inkOf(make(FONT_BOLD | FONT_NORMAL), "H").image == boldH.image)
      << "bold wins over normal";

  Ink italicH = inkOf(make(FONT_ITALIC), "H");
  EXPECT_GT(italicH.lean, normalH.lean + 0.5) << "italic leans right";

  BitmapFont* underlined = make(FONT_UNDERLINE);
  Ink underlinedSpace = inkOf(underlined, " ");
  EXPECT_GE(underlinedSpace.litBelowBaseline, 5) << "an underline runs below the baseline";
  EXPECT_EQ(underlinedSpace.litAboveBaseline, 0);

  Ink struckSpace = inkOf(make(FONT_STRIKEOUT), " ");
  EXPECT_GE(struckSpace.litAboveBaseline, 5) << "a strike-out line runs above the baseline";
  EXPECT_EQ(struckSpace.litBelowBaseline, 0);

  // Each font's lists are its own: the first font still draws as it did.
  EXPECT_TRUE(inkOf(normal, "H").image == normalH.image);
}

TEST_F(BitmapFontTest, DestroyDeletesTheListsAndLaterPrintsDrawNothing) {
  BitmapFont font;
  ASSERT_TRUE(font.Create("Courier New", 12, FONT_BITMAP, FONT_NORMAL));
  unsigned int base = font.ListBase();
  ASSERT_NE(base, 0u);
  EXPECT_TRUE(glIsList(base + 'A'));
  EXPECT_FALSE(Bitmaps(&font, 0.1f, 0.5f, "A").empty());
  font.Destroy();
  EXPECT_FALSE(glIsList(base + 'A'));
  EXPECT_EQ(font.ListBase(), 0u);
  EXPECT_TRUE(Bitmaps(&font, 0.1f, 0.5f, "A").empty());
  // The application's font is untouched.
  EXPECT_EQ(Bitmaps(app.font(), 0.1f, 0.5f, "A").size(), 1u);
}

// The font holds all 256 names it reserved, code 255's too, though that list stays empty: a list
// made after the font never gets one of them, so a text holding code 255 never calls it.
TEST_F(BitmapFontTest, AllItsListNamesStayTheFontsSoALaterListGetsNoneOfThem) {
  BitmapFont font;
  ASSERT_TRUE(font.Create("Courier New", 12, FONT_BITMAP, FONT_NORMAL));
  unsigned int base = font.ListBase();
  ASSERT_NE(base, 0u);
  EXPECT_TRUE(glIsList(base + 255)) << "code 255's name is reserved as an empty list";
  GLuint later = glGenLists(1);
  ASSERT_NE(later, 0u);
  EXPECT_TRUE(later < base || later > base + 255)
      << "a later list got name " << later << ", one of the font's " << base << " to "
      << base + 255;
  glDeleteLists(later, 1);
  font.Destroy();
}

TEST_F(BitmapFontTest, CreateWithoutTheBitmapKindBuildsNothingAndSucceeds) {
  BitmapFont font;
  EXPECT_TRUE(font.Create("Courier New", 12, 0, FONT_NORMAL));
  EXPECT_EQ(font.ListBase(), 0u);
  EXPECT_TRUE(Bitmaps(&font, 0.1f, 0.5f, "A").empty());
}

TEST_F(BitmapFontTest, CreateWithoutARendererSucceedsAndDrawsNothing) {
  // A fresh application that never made a window: there is no device context to build from.
  Application::ResetInstanceForTesting();
  ASSERT_EQ(Application::Instance()->GetRenderer(), nullptr);
  BitmapFont font;
  EXPECT_TRUE(font.Create("Courier New", 12, FONT_BITMAP, FONT_NORMAL));
  EXPECT_TRUE(Bitmaps(&font, 0.1f, 0.5f, "ABC").empty());
  font.Destroy();
}

}  // namespace
