// The fonts' memory given back: once wglUseFontBitmapsA has built a font's glyph lists, what only
// matching and rasterising need (fontconfig's configuration and caches, FreeType's faces and
// library) is closed, unless a dialog font still draws from the faces; a font asked for later,
// the same or a new one, is matched and rasterised again and draws as it did.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "platform/dialogs/dialog.h"
#include "support/gl_context_window.h"

namespace {

using testing_support::GlContextWindow;
using testing_support::ProgramFont;

const int kWidth = 200, kHeight = 40;

bool FontMachineryOpen() {
  const layer::FontsPart& fonts = layer::State().fonts;
  return fonts.matcherOpen || fonts.library != nullptr || !fonts.faces.empty();
}

class FontRelease : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl_.Open("FontReleaseTest", "Font release", kWidth, kHeight)); }
  void TearDown() override { gl_.Close(); }

  // The lists of `font` (deleted here), and "Ag@ 9" drawn from them.
  std::vector<unsigned char> BuildAndDraw(HFONT font, bool* built) {
    GLuint base = glGenLists(256);
    SelectObject(gl_.dc, font);
    *built = wglUseFontBitmapsA(gl_.dc, 0, 255, base);
    DeleteObject(font);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glRasterPos2i(4, 12);
    glListBase(base);
    glCallLists(5, GL_UNSIGNED_BYTE, "Ag@ 9");
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteLists(base, 256);
    return pixels;
  }

  GlContextWindow gl_;
};

int Lit(const std::vector<unsigned char>& pixels) {
  int n = 0;
  for (unsigned char p : pixels) n += p != 0;
  return n;
}

TEST_F(FontRelease, TheMachineryIsClosedOnceTheGlyphsAreBuiltAndALaterFontStillDraws) {
  bool built = false;
  std::vector<unsigned char> first = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_GT(Lit(first), 0);
  EXPECT_FALSE(FontMachineryOpen()) << "fontconfig or FreeType still open after the lists";

  // The same font again: the mapper's kept answer, the face opened again.
  std::vector<unsigned char> again = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_EQ(again, first) << "the same font built after the release draws differently";
  EXPECT_FALSE(FontMachineryOpen());

  // Fonts never asked for before: fontconfig is opened again for them.
  const struct {
    HFONT font;
    const char* name;
  } later[] = {{ProgramFont(-17, FW_BOLD, FALSE, FALSE, "Times New Roman"), "Times New Roman"},
               {ProgramFont(-15, FW_NORMAL, TRUE, FALSE, "Arial"), "Arial, underlined"},
               {ProgramFont(-13, FW_NORMAL, FALSE, FALSE, "Courier New"), "Courier New 13"}};
  for (const auto& f : later) {
    std::vector<unsigned char> pixels = BuildAndDraw(f.font, &built);
    EXPECT_TRUE(built) << f.name;
    EXPECT_GT(Lit(pixels), 0) << f.name;
    EXPECT_NE(pixels, first) << f.name << " draws as the first font";
    EXPECT_FALSE(FontMachineryOpen()) << f.name;
  }
}

// A dialog font draws from its face as long as it lives: building glyph lists meanwhile leaves the
// faces open; fontconfig, which the dialog font no longer needs, is closed all the same.
TEST_F(FontRelease, ADialogFontKeepsItsFaceOpenUntilItGoes) {
  auto dialogFont = std::make_unique<layer::dialog::Font>();
  ASSERT_TRUE(dialogFont->Open("MS Shell Dlg", 8, FW_NORMAL, false));
  std::vector<unsigned char> coverage = dialogFont->GlyphOf('W').coverage;
  bool built = false;
  std::vector<unsigned char> pixels = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_GT(Lit(pixels), 0);
  EXPECT_FALSE(layer::State().fonts.faces.empty()) << "a face closed under a dialog font";
  EXPECT_FALSE(layer::State().fonts.matcherOpen);
  // The dialog font still rasterises glyphs it had not drawn yet.
  EXPECT_FALSE(dialogFont->GlyphOf('q').coverage.empty());
  EXPECT_EQ(dialogFont->GlyphOf('W').coverage, coverage);
  dialogFont.reset();
  // With the dialog font gone, the next lists close the faces too.
  pixels = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_FALSE(FontMachineryOpen());
}

}  // namespace
