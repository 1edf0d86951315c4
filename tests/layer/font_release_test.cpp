// The fonts' memory given back: once wglUseFontBitmapsA has built a font's glyph lists, what only
// matching and rasterising need (the mapper's own fontconfig configuration and its cache files,
// FreeType's faces and library) is closed, unless a dialog font still draws from the faces; a font
// asked for later, the same or a new one, is matched and rasterised again and draws as it did.
// fontconfig's current configuration belongs to the whole process: another library's use of it
// survives the release.
#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dialogs/dialog.h"
#include "platform/process/layer.h"
#include "support/gl_context_window.h"

namespace {

using testing_support::GlContextWindow;
using testing_support::ProgramFont;

const int kWidth = 200, kHeight = 40;

bool FontMachineryOpen() {
  const layer::FontsPart& fonts = layer::State().fonts;
  return fonts.matcher != nullptr || fonts.library != nullptr || !fonts.faces.empty();
}

// The fontconfig cache files ("<hash>-le64.cache-N") this process has mapped.
std::set<std::string> MappedFontCaches() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    size_t name = path.rfind('/');
    if (path.find(".cache-", name) != std::string::npos) files.insert(path);
  }
  return files;
}

class FontRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_.Open("FontReleaseTest", "Font release", kWidth, kHeight));
  }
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
  EXPECT_EQ(layer::State().fonts.matcher, nullptr);
  // The dialog font still rasterises glyphs it had not drawn yet.
  EXPECT_FALSE(dialogFont->GlyphOf('q').coverage.empty());
  EXPECT_EQ(dialogFont->GlyphOf('W').coverage, coverage);
  dialogFont.reset();
  // With the dialog font gone, the next lists close the faces too.
  pixels = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_FALSE(FontMachineryOpen());
}

// The mapper's cache files are mapped while it matches and unmapped once the glyphs are built.
TEST_F(FontRelease, TheCacheFilesAreUnmappedOnceTheGlyphsAreBuilt) {
  ASSERT_TRUE(MappedFontCaches().empty()) << "cache files mapped before any font";
  layer::FaceFile face;
  ASSERT_TRUE(layer::MatchFace("Verdana", 12, FW_NORMAL, false, &face));
  EXPECT_FALSE(MappedFontCaches().empty()) << "the mapper matched without fontconfig's caches";
  bool built = false;
  BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_TRUE(MappedFontCaches().empty()) << "cache files still mapped after the glyphs";
}

// Another library of the process (on Wayland, the window frame's toolkit) uses fontconfig's
// current configuration and holds objects of it across the layer's release: the configuration,
// its cache files and the fonts it lists stay as they were, and the layer matches as before.
TEST_F(FontRelease, AnotherLibrarysUseOfFontconfigSurvivesTheRelease) {
  ASSERT_TRUE(FcInit());
  FcConfig* current = FcConfigReference(nullptr);  // held as a toolkit's font map holds it
  ASSERT_NE(current, nullptr);
  FcPattern* any = FcPatternCreate();
  FcObjectSet* files = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* listed = FcFontList(current, any, files);
  ASSERT_NE(listed, nullptr);
  ASSERT_GT(listed->nfont, 0);
  std::set<std::string> caches = MappedFontCaches();
  ASSERT_FALSE(caches.empty());

  bool built = false;
  std::vector<unsigned char> pixels = BuildAndDraw(ProgramFont(), &built);
  ASSERT_TRUE(built);
  EXPECT_GT(Lit(pixels), 0);
  EXPECT_FALSE(FontMachineryOpen());

  EXPECT_EQ(FcConfigGetCurrent(), current) << "the process's configuration was replaced";
  EXPECT_EQ(MappedFontCaches(), caches) << "the process's cache files were unmapped";
  FcFontSet* again = FcFontList(current, any, files);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->nfont, listed->nfont);
  FcChar8* file = nullptr;
  EXPECT_EQ(FcPatternGetString(listed->fonts[0], FC_FILE, 0, &file), FcResultMatch);
  FcFontSetDestroy(again);
  FcFontSetDestroy(listed);
  FcObjectSetDestroy(files);
  FcPatternDestroy(any);
  FcConfigDestroy(current);
}

}  // namespace
