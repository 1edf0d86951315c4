// Fonts through the layer: the font mapper's choice of face, font objects and their selection, and
// the glyph display lists that wglUseFontBitmapsA builds, drawn the way the program draws text and
// read back from the frame buffer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "support/gl_context_window.h"

namespace {

// ---- the font mapper -----------------------------------------------------------------------

struct FaceCase {
  const char* request;
  int weight;
  bool italic;
  const char* family;    // the family fontconfig must answer with
  const char* fileName;  // the file it must come from
};

TEST(FontMapper, FindsTheMetricCompatibleInstalledFace) {
  const FaceCase cases[] = {
      {"Courier New", FW_NORMAL, false, "Liberation Mono", "LiberationMono-Regular.ttf"},
      {"courier new", FW_NORMAL, false, "Liberation Mono", "LiberationMono-Regular.ttf"},
      {"Courier New", FW_BOLD, false, "Liberation Mono", "LiberationMono-Bold.ttf"},
      {"Courier New", FW_NORMAL, true, "Liberation Mono", "LiberationMono-Italic.ttf"},
      {"Courier New", FW_BOLD, true, "Liberation Mono", "LiberationMono-BoldItalic.ttf"},
      {"Verdana", FW_NORMAL, false, "DejaVu Sans", "DejaVuSans.ttf"},
      {"Verdana", FW_BOLD, false, "DejaVu Sans", "DejaVuSans-Bold.ttf"},
  };
  for (const FaceCase& c : cases) {
    layer::FaceFile face;
    ASSERT_TRUE(layer::MatchFace(c.request, 12, c.weight, c.italic, &face)) << c.request;
    EXPECT_EQ(face.family, c.family) << c.request << " weight " << c.weight;
    std::string tail = face.path.substr(face.path.rfind('/') + 1);
    EXPECT_EQ(tail, c.fileName) << c.request << " weight " << c.weight << " italic " << c.italic;
  }
}

TEST(FontMapper, AnUnknownOrEmptyNameStillGivesAnInstalledFace) {
  for (const char* name : {"No Such Face Anywhere", ""}) {
    layer::FaceFile face;
    ASSERT_TRUE(layer::MatchFace(name, 12, FW_NORMAL, false, &face)) << '"' << name << '"';
    EXPECT_FALSE(face.family.empty());
    FILE* file = std::fopen(face.path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << face.path;
    if (file) std::fclose(file);
  }
}

// ---- a window with an OpenGL context, made through the layer -------------------------------

using testing_support::GlContextWindow;
using testing_support::ProgramFont;

const int kWidth = 320, kHeight = 96;

class GlyphLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_.Open("GlyphListsTest", "Glyph lists", kWidth, kHeight));
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
  }
  void TearDown() override { gl_.Close(); }

  // Builds the lists the way the program's font does: 256 names reserved, 255 filled from code 0,
  // the font deleted afterwards.
  GLuint BuildProgramLists(HFONT font) {
    GLuint base = glGenLists(256);
    EXPECT_NE(base, 0u);
    EXPECT_NE(font, nullptr);
    SelectObject(gl_.dc, font);
    EXPECT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 255, base));
    EXPECT_TRUE(DeleteObject(font));
    return base;
  }

  struct Drawn {
    std::vector<std::string> rows;  // top row first, '#' for a lit pixel
    float advance = 0;              // how far the raster position moved
    bool Lit(int x, int y) const { return rows[kHeight - 1 - y][x] == '#'; }
    int Count() const {
      int n = 0;
      for (const std::string& row : rows)
        for (char c : row) n += c == '#';
      return n;
    }
  };

  // Clears, draws `text` with the lists from raster position (x, y) as the program prints, and
  // reads the frame back.
  Drawn Draw(GLuint base, const std::string& text, int x = kX, int y = kY) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glRasterPos2i(x, y);
    glListBase(base);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
    GLfloat position[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    glFinish();
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    Drawn drawn;
    drawn.advance = position[0] - x;
    drawn.rows.assign(kHeight, std::string(kWidth, '.'));
    for (int row = 0; row < kHeight; ++row)
      for (int column = 0; column < kWidth; ++column) {
        const unsigned char* p = &pixels[(size_t(row) * kWidth + column) * 3];
        if (p[0] > 127) drawn.rows[kHeight - 1 - row][column] = '#';
      }
    return drawn;
  }

  // The lit pixels of `drawn` moved right by dx, for comparing a text with its parts.
  static Drawn Shifted(const Drawn& drawn, int dx) {
    Drawn out = drawn;
    for (std::string& row : out.rows) row = std::string(dx, '.') + row.substr(0, kWidth - dx);
    return out;
  }
  static Drawn Union(const Drawn& a, const Drawn& b) {
    Drawn out = a;
    for (size_t r = 0; r < out.rows.size(); ++r)
      for (size_t c = 0; c < out.rows[r].size(); ++c)
        if (b.rows[r][c] == '#') out.rows[r][c] = '#';
    return out;
  }

  struct Box {
    int left = kWidth, right = -1, bottom = kHeight, top = -1;  // inclusive pixel bounds
    bool Empty() const { return right < 0; }
  };
  static Box BoxOf(const Drawn& drawn) {
    Box box;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (drawn.Lit(x, y)) {
          box.left = std::min(box.left, x), box.right = std::max(box.right, x);
          box.bottom = std::min(box.bottom, y), box.top = std::max(box.top, y);
        }
    return box;
  }
  static std::string Picture(const Drawn& drawn) {
    std::string picture;
    for (int y = kY + 14; y >= kY - 6; --y)
      picture += drawn.rows[kHeight - 1 - y].substr(0, 120) + "\n";
    return picture;
  }

  static constexpr int kX = 10, kY = 30;  // raster position: kY is the first row above the baseline
  GlContextWindow gl_;
};

// Liberation Mono advances 1229/2048 em: 7 pixels at a 12-pixel em, for every character.
const int kAdvance = 7;

TEST_F(GlyphLists, EveryPrintableCharacterAdvancesOneMonospaceCell) {
  GLuint base = BuildProgramLists(ProgramFont());
  for (int code = 0x20; code <= 0x7E; ++code) {
    Drawn drawn = Draw(base, std::string(1, static_cast<char>(code)));
    EXPECT_EQ(drawn.advance, kAdvance) << "code " << code;
    if (code != ' ') {
      EXPECT_GT(drawn.Count(), 0) << "code " << code << " drew nothing";
    }
  }
  EXPECT_EQ(Draw(base, "CP 1 : (30.00, 50.00)").advance, 21 * kAdvance);
}

TEST_F(GlyphLists, TextAppearsLeftToRightAsItsGlyphsSideBySide) {
  GLuint base = BuildProgramLists(ProgramFont());
  Drawn a = Draw(base, "A"), b = Draw(base, "B"), ab = Draw(base, "AB");
  Box boxA = BoxOf(a), boxB = BoxOf(Shifted(b, kAdvance));
  EXPECT_LT(boxA.right, boxB.left) << Picture(ab);
  EXPECT_EQ(ab.rows, Union(a, Shifted(b, kAdvance)).rows) << Picture(ab);
  EXPECT_GE(boxA.left, kX);
  EXPECT_LT(boxA.right, kX + kAdvance);
}

TEST_F(GlyphLists, GlyphsSitOnTheBaselineAndDescendersHangBelowIt) {
  GLuint base = BuildProgramLists(ProgramFont());
  for (const char* text : {"A", "B", "H", "x", "0", "L", "m"}) {
    Box box = BoxOf(Draw(base, text));
    EXPECT_EQ(box.bottom, kY) << text;
    EXPECT_GT(box.top, kY + 3) << text;
  }
  for (const char* text : {"g", "p", "y", "q"})
    EXPECT_LT(BoxOf(Draw(base, text)).bottom, kY) << text;
  // The capital's top is above the lowercase x's: the rows are not upside down.
  EXPECT_GT(BoxOf(Draw(base, "H")).top, BoxOf(Draw(base, "x")).top);
}

TEST_F(GlyphLists, GlyphImagesAreTheRightWayRound) {
  GLuint base = BuildProgramLists(ProgramFont());
  // 'L': a stem on the left, the foot along the bottom row.
  Drawn l = Draw(base, "L");
  Box box = BoxOf(l);
  for (int y = box.bottom; y <= box.top; ++y) EXPECT_TRUE(l.Lit(box.left, y)) << Picture(l);
  for (int x = box.left; x <= box.right; ++x) EXPECT_TRUE(l.Lit(x, box.bottom)) << Picture(l);
  EXPECT_FALSE(l.Lit(box.right, box.top)) << Picture(l);
}

TEST_F(GlyphLists, SpacesMoveTheRasterPositionByTheirAdvance) {
  GLuint base = BuildProgramLists(ProgramFont());
  Drawn a = Draw(base, "A"), aa = Draw(base, "AA"), spaced = Draw(base, "A A");
  EXPECT_EQ(spaced.advance - aa.advance, kAdvance);
  EXPECT_EQ(spaced.rows, Union(a, Shifted(a, 2 * kAdvance)).rows) << Picture(spaced);
  EXPECT_EQ(Draw(base, "    ").advance, 4 * kAdvance);
  EXPECT_EQ(Draw(base, "    ").Count(), 0);
  // The no-break space (0xA0) advances as well.
  EXPECT_EQ(Draw(base, "\xA0").advance, kAdvance);
}

TEST_F(GlyphLists, CodesWithoutAGlyphDrawNothingAndDoNotAdvance) {
  GLuint base = BuildProgramLists(ProgramFont());
  Drawn ab = Draw(base, "AB");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"code 255, whose list is never filled", std::string("A\xFF"
                                                           "B")},
      {"undefined 0x81", std::string("A\x81"
                                     "B")},
      {"undefined 0x8D", std::string("A\x8D"
                                     "B")},
      {"undefined 0x8F", std::string("A\x8F"
                                     "B")},
      {"undefined 0x90", std::string("A\x90"
                                     "B")},
      {"undefined 0x9D", std::string("A\x9D"
                                     "B")},
      {"control code 0x01, no glyph in the face", std::string("A\x01"
                                                              "B")},
      {"code 0", std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    Drawn drawn = Draw(base, c.text);
    EXPECT_EQ(drawn.advance, ab.advance) << c.name;
    EXPECT_EQ(drawn.rows, ab.rows) << c.name << "\n" << Picture(drawn);
  }
}

TEST_F(GlyphLists, WindowsCodePageCharactersAboveAsciiHaveGlyphs) {
  // All 256 codes, so that list 255 (y diaeresis) is filled too.
  GLuint base = glGenLists(256);
  SelectObject(gl_.dc, ProgramFont());
  ASSERT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 256, base));
  // The euro sign, en dash and trade mark in 0x80-0x9F; e acute and y diaeresis in Latin-1.
  for (const char* text : {"\x80", "\x96", "\x99", "\xE9", "\xFF"}) {
    Drawn drawn = Draw(base, text);
    EXPECT_EQ(drawn.advance, kAdvance) << int(static_cast<unsigned char>(text[0]));
    EXPECT_GT(drawn.Count(), 0) << int(static_cast<unsigned char>(text[0]));
  }
}

// In feedback mode each glBitmap a list holds reports one token: a list with no glyph holds none,
// as on Windows, and a space holds exactly its one bitmap.
TEST_F(GlyphLists, ListsHoldOneBitmapPerGlyphAndNothingForCodesWithoutOne) {
  GLuint base = BuildProgramLists(ProgramFont());
  std::vector<GLfloat> buffer(4096);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glRasterPos2i(kX, kY);
  glListBase(base);
  const char text[] = "A \x81\x01\xFFZ";
  glCallLists(sizeof text - 1, GL_UNSIGNED_BYTE, text);
  GLint values = glRenderMode(GL_RENDER);
  ASSERT_GT(values, 0);
  std::vector<float> xs;
  for (GLint i = 0; i < values; i += 3) {
    ASSERT_EQ(buffer[i], static_cast<GLfloat>(GL_BITMAP_TOKEN));
    xs.push_back(buffer[i + 1]);
  }
  ASSERT_EQ(xs.size(), 3u) << "A, space, Z";
  EXPECT_FLOAT_EQ(xs[1] - xs[0], kAdvance);
  EXPECT_FLOAT_EQ(xs[2] - xs[1], kAdvance);
}

TEST_F(GlyphLists, UnderlineRunsBelowTheBaselineAcrossEveryAdvance) {
  GLuint base = BuildProgramLists(ProgramFont(-12, FW_NORMAL, TRUE));
  Drawn drawn = Draw(base, "A A");
  Box box = BoxOf(drawn);
  ASSERT_LT(box.bottom, kY) << Picture(drawn);
  // Some row below the baseline is lit over the whole run of three cells, the space's included.
  bool full = false;
  for (int y = box.bottom; y < kY && !full; ++y) {
    bool all = true;
    for (int x = kX; x < kX + 3 * kAdvance; ++x) all = all && drawn.Lit(x, y);
    full = all;
  }
  EXPECT_TRUE(full) << Picture(drawn);
  EXPECT_EQ(drawn.advance, 3 * kAdvance);
  // The glyph above the line is the plain one.
  GLuint plain = BuildProgramLists(ProgramFont());
  Drawn a = Draw(plain, "A");
  for (int y = kY; y < kHeight; ++y)
    for (int x = kX; x < kX + kAdvance; ++x)
      EXPECT_EQ(drawn.Lit(x, y), a.Lit(x, y)) << x << "," << y;
}

TEST_F(GlyphLists, StrikeOutCrossesTheLowercaseHeightAcrossEveryAdvance) {
  GLuint plain = BuildProgramLists(ProgramFont());
  int xTop = BoxOf(Draw(plain, "x")).top;  // the top row of the lowercase height
  GLuint base = BuildProgramLists(ProgramFont(-12, FW_NORMAL, FALSE, TRUE));
  Drawn drawn = Draw(base, "o o");
  int struck = -1;
  for (int y = kY; y <= xTop && struck < 0; ++y) {
    bool all = true;
    for (int x = kX; x < kX + 3 * kAdvance; ++x) all = all && drawn.Lit(x, y);
    if (all) struck = y;
  }
  ASSERT_GE(struck, 0) << Picture(drawn);
  // Through the middle: neither on the baseline row nor at the top of the lowercase letters.
  EXPECT_GT(struck, kY) << Picture(drawn);
  EXPECT_LT(struck, xTop) << Picture(drawn);
  EXPECT_EQ(BoxOf(drawn).bottom, kY);
}

TEST_F(GlyphLists, TheCallersPixelStoreStateIsKeptAndDoesNotSpoilTheGlyphs) {
  GLuint plain = BuildProgramLists(ProgramFont());
  Drawn expected = Draw(plain, "AgL@");
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 33);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
  GLuint base = BuildProgramLists(ProgramFont());
  const struct {
    GLenum name;
    GLint value;
  } state[] = {{GL_UNPACK_ALIGNMENT, 8},       {GL_UNPACK_ROW_LENGTH, 33},
               {GL_UNPACK_SKIP_ROWS, 2},       {GL_UNPACK_SKIP_PIXELS, 3},
               {GL_UNPACK_LSB_FIRST, GL_TRUE}, {GL_UNPACK_SWAP_BYTES, GL_TRUE}};
  for (const auto& s : state) {
    GLint value = -1;
    glGetIntegerv(s.name, &value);
    EXPECT_EQ(value, s.value) << "pixel-store parameter 0x" << std::hex << s.name;
  }
  Drawn drawn = Draw(base, "AgL@");
  EXPECT_EQ(drawn.rows, expected.rows) << Picture(drawn);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlyphLists, HeightWeightAndFaceChangeTheGlyphs) {
  Drawn regular = Draw(BuildProgramLists(ProgramFont()), "Mw");
  // A positive height is the cell height, which holds the em plus the leading: smaller glyphs.
  Drawn cell = Draw(BuildProgramLists(ProgramFont(12)), "Mg");
  Drawn em = Draw(BuildProgramLists(ProgramFont(-12)), "Mg");
  Box cellBox = BoxOf(cell), emBox = BoxOf(em);
  EXPECT_LT(cellBox.top - cellBox.bottom, emBox.top - emBox.bottom);
  EXPECT_LE(cellBox.top - cellBox.bottom + 1, 12);
  Drawn bold = Draw(BuildProgramLists(ProgramFont(-12, FW_BOLD)), "Mw");
  EXPECT_GT(bold.Count(), regular.Count());
  EXPECT_EQ(bold.advance, regular.advance);
  // "Verdana" (DejaVu Sans) is proportional: 'M' and 'i' advance differently.
  GLuint sans = BuildProgramLists(ProgramFont(-12, FW_NORMAL, FALSE, FALSE, "Verdana"));
  EXPECT_GT(Draw(sans, "M").advance, Draw(sans, "i").advance);
}

TEST_F(GlyphLists, WithoutASelectedFontTheSystemFontIsUsed) {
  GLuint base = glGenLists(256);
  ASSERT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 255, base));
  Drawn drawn = Draw(base, "Hi");
  EXPECT_GT(drawn.Count(), 0);
  EXPECT_GT(drawn.advance, 0);
  EXPECT_EQ(BoxOf(drawn).bottom, kY);
}

TEST_F(GlyphLists, BuildingFailsWithoutAUsableDeviceContextOrContext) {
  GLuint base = glGenLists(256);
  SelectObject(gl_.dc, ProgramFont());
  EXPECT_FALSE(wglUseFontBitmapsA(nullptr, 0, 255, base));
  EXPECT_FALSE(wglUseFontBitmapsA(reinterpret_cast<HDC>(0x7777), 0, 255, base));
  EXPECT_FALSE(wglUseFontBitmapsA(gl_.dc, 0, 255, 0)) << "list name 0 does not exist";
  glNewList(base + 255, GL_COMPILE);
  EXPECT_FALSE(wglUseFontBitmapsA(gl_.dc, 0, 255, base)) << "inside another list";
  glEndList();
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_FALSE(wglUseFontBitmapsA(gl_.dc, 0, 255, base)) << "no current context";
  ASSERT_TRUE(wglMakeCurrent(gl_.dc, gl_.context));
  EXPECT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 255, base));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- font objects --------------------------------------------------------------------------

TEST_F(GlyphLists, SelectObjectReturnsThePreviousFontAndRejectsDeadHandles) {
  HFONT first = ProgramFont(), second = ProgramFont();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  EXPECT_EQ(SelectObject(gl_.dc, first), nullptr) << "nothing was selected before";
  EXPECT_EQ(SelectObject(gl_.dc, second), first);
  EXPECT_EQ(SelectObject(nullptr, first), nullptr);
  EXPECT_EQ(SelectObject(gl_.dc, nullptr), nullptr);
  EXPECT_EQ(SelectObject(gl_.dc, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
  EXPECT_TRUE(DeleteObject(first));
  EXPECT_EQ(SelectObject(gl_.dc, first), nullptr) << "a deleted font cannot be selected";
  EXPECT_EQ(SelectObject(gl_.dc, second), second) << "the failed calls left the selection alone";
  EXPECT_FALSE(DeleteObject(first)) << "deleted twice";
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_EQ(CreateFontA(-12, 0, 0, 0, 1001, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New"), nullptr)
      << "weights run from 0 to 1000";
}

TEST_F(GlyphLists, ADeletedFontStillSelectedKeepsBuildingUntilReplaced) {
  HFONT font = ProgramFont(-12, FW_NORMAL, TRUE);
  SelectObject(gl_.dc, font);
  ASSERT_TRUE(DeleteObject(font));
  GLuint base = glGenLists(256);
  ASSERT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 255, base));
  Drawn underlined = Draw(base, "A");
  EXPECT_LT(BoxOf(underlined).bottom, kY) << "the deleted font's underline is still drawn";
  HFONT other = ProgramFont();
  EXPECT_EQ(SelectObject(gl_.dc, other), font);
  EXPECT_EQ(SelectObject(gl_.dc, font), nullptr) << "once replaced, the deleted font is gone";
}

}  // namespace
