// How the layer draws a glCallLists or glCallList of its own glyph lists: as the same glBitmap
// calls made directly, which must give the very pixels, raster position and errors of the driver's
// own list execution (layer::Driver(), past the layer), and only while that is safe; every other
// call must reach the driver unchanged. Each case draws twice, through the layer and through the
// driver, and compares. The linker hands this program's glBitmap calls, the layer's included, to
// __wrap_glBitmap, which counts them: a call the layer drew itself made direct glBitmap calls, one
// it left to the driver made none. glCallLists is wrapped too, so that the program's own font can
// be sent past the layer for the comparison.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demo/spline_scene.h"
#include "platform/process/layer.h"
#include "support/gl_capture.h"
#include "support/gl_context_window.h"

extern "C" {
void __real_glBitmap(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*);
void __real_glCallLists(GLsizei, GLenum, const GLvoid*);
}

namespace {

int directBitmaps = 0;            // glBitmap calls made directly, the layer's and this file's
bool callListsViaDriver = false;  // glCallLists of the program and of this file goes past the layer

}  // namespace

extern "C" void __wrap_glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig,
                                GLfloat xmove, GLfloat ymove, const GLubyte* bitmap) {
  ++directBitmaps;
  __real_glBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
}

extern "C" void __wrap_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  if (callListsViaDriver)
    layer::Driver().callLists(n, type, lists);
  else
    __real_glCallLists(n, type, lists);
}

namespace {

using testing_support::GlContextWindow;
using testing_support::ProgramFont;

const int kWidth = 256, kHeight = 48;
const int kX = 8, kY = 20;

// What one drawing left: the frame, the raster position, the first error, the direct bitmaps.
struct Drawn {
  std::vector<unsigned char> pixels;
  GLfloat raster[4] = {};
  GLint rasterValid = 0;
  GLenum error = GL_NO_ERROR;
  int direct = 0;

  int Differences(const Drawn& other) const {
    int n = 0;
    for (size_t i = 0; i < pixels.size() && i < other.pixels.size(); ++i)
      n += pixels[i] != other.pixels[i];
    return n + (pixels.size() != other.pixels.size());
  }
  int Lit() const {
    int n = 0;
    for (unsigned char p : pixels) n += p != 0;
    return n;
  }
};

// Clears, sets white and the raster position (kX, kY), runs `draw`, and reads everything back.
template <class Draw>
Drawn Capture(Draw draw, int width = kWidth, int height = kHeight) {
  while (glGetError() != GL_NO_ERROR) {
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  glRasterPos2i(kX, kY);
  Drawn drawn;
  int before = directBitmaps;
  draw();
  drawn.direct = directBitmaps - before;
  drawn.error = glGetError();
  while (glGetError() != GL_NO_ERROR) {
  }
  glGetFloatv(GL_CURRENT_RASTER_POSITION, drawn.raster);
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &drawn.rasterValid);
  glFinish();
  drawn.pixels.resize(size_t(width) * height);
  // The caller's pack state is put back by hand: its client attribute stack may be full.
  const GLenum pack[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                         GL_PACK_SKIP_PIXELS, GL_PIXEL_PACK_BUFFER_BINDING};
  GLint saved[5] = {};
  for (int i = 0; i < 5; ++i) glGetIntegerv(pack[i], &saved[i]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, drawn.pixels.data());
  for (int i = 0; i < 4; ++i) glPixelStorei(pack[i], saved[i]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(saved[4]));
  return drawn;
}

// The two drawings agree in everything the caller can see.
void ExpectSame(const Drawn& layer, const Drawn& driver, const std::string& what) {
  EXPECT_EQ(layer.Differences(driver), 0) << what << ": pixels differ";
  EXPECT_EQ(layer.raster[0], driver.raster[0]) << what << ": raster x";
  EXPECT_EQ(layer.raster[1], driver.raster[1]) << what << ": raster y";
  EXPECT_EQ(layer.rasterValid, driver.rasterValid) << what;
  EXPECT_EQ(layer.error, driver.error) << what << ": error";
}

class GlyphDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_.Open("GlyphDrawingTest", "Glyph drawing", kWidth, kHeight));
    base_ = BuildLists(&gl_, ProgramFont());
    ASSERT_NE(base_, 0u);
  }
  void TearDown() override { gl_.Close(); }

  // The program font's way: 256 names, 255 filled from code 0.
  static GLuint BuildLists(GlContextWindow* gl, HFONT font) {
    GLuint base = glGenLists(256);
    SelectObject(gl->dc, font);
    bool built = wglUseFontBitmapsA(gl->dc, 0, 255, base);
    DeleteObject(font);
    return built ? base : 0;
  }

  // `text` through glCallLists from base_, through the layer and through the driver.
  void ExpectTextAsTheDriverDrawsIt(const std::string& text, bool layerDraws,
                                    const std::string& what) {
    glListBase(base_);
    auto n = static_cast<GLsizei>(text.size());
    Drawn layer = Capture([&] { glCallLists(n, GL_UNSIGNED_BYTE, text.data()); });
    Drawn driver = Capture([&] { layer::Driver().callLists(n, GL_UNSIGNED_BYTE, text.data()); });
    ExpectSame(layer, driver, what);
    EXPECT_EQ(driver.direct, 0);
    if (layerDraws)
      EXPECT_GT(layer.direct, 0) << what << ": the layer left its own glyph lists to the driver";
    else
      EXPECT_EQ(layer.direct, 0) << what << ": the layer drew lists that are not its own glyphs";
  }

  GlContextWindow gl_;
  GLuint base_ = 0;
};

// ---- the same pixels --------------------------------------------------------------------------

TEST_F(GlyphDrawing, EveryGlyphDrawsTheDriversPixelsAndAdvance) {
  glListBase(base_);
  for (int code = 0; code < 256; ++code) {
    unsigned char c = static_cast<unsigned char>(code);
    Drawn layer = Capture([&] { glCallLists(1, GL_UNSIGNED_BYTE, &c); });
    Drawn driver = Capture([&] { layer::Driver().callLists(1, GL_UNSIGNED_BYTE, &c); });
    ExpectSame(layer, driver, "code " + std::to_string(code));
    Drawn one = Capture([&] { glCallList(base_ + code); });
    Drawn driverOne = Capture([&] { layer::Driver().callList(base_ + code); });
    ExpectSame(one, driverOne, "glCallList of code " + std::to_string(code));
    if (code == 'A') {
      EXPECT_GT(layer.Lit(), 0);
    }
    // One direct bitmap for a glyph that draws or advances; none for an empty list, nor for code
    // 255, which was never filled.
    bool something = driver.Lit() > 0 || driver.raster[0] != kX;
    EXPECT_EQ(layer.direct, something ? 1 : 0) << "code " << code;
    EXPECT_EQ(one.direct, something ? 1 : 0) << "code " << code;
  }
  std::string all;
  for (int code = 32; code < 64; ++code) all += static_cast<char>(code);
  ExpectTextAsTheDriverDrawsIt(all, true, "a run of glyphs");
}

// Every type glCallLists takes, and the list base, as the driver reads them.
TEST_F(GlyphDrawing, EveryNameTypeAndTheListBaseAreReadAsTheDriverReadsThem) {
  const char text[] = "Ag1 ~";
  const int n = 5;
  std::vector<GLbyte> bytes;
  std::vector<GLshort> shorts;
  std::vector<GLushort> ushorts;
  std::vector<GLint> ints;
  std::vector<GLuint> uints;
  std::vector<GLfloat> floats, halves;
  std::vector<GLubyte> two, three, four;
  // A base 100 names above the lists, with negative offsets for the signed types.
  GLint shift = 100;
  for (int i = 0; i < n; ++i) {
    int code = static_cast<unsigned char>(text[i]);
    bytes.push_back(static_cast<GLbyte>(code - shift));
    shorts.push_back(static_cast<GLshort>(code - shift));
    ints.push_back(code - shift);
    floats.push_back(static_cast<GLfloat>(code - shift));
    halves.push_back(static_cast<GLfloat>(code - shift) + 0.5f);
    ushorts.push_back(static_cast<GLushort>(code));
    uints.push_back(static_cast<GLuint>(code));
    two.insert(two.end(), {0, static_cast<GLubyte>(code)});
    three.insert(three.end(), {0, 0, static_cast<GLubyte>(code)});
    four.insert(four.end(), {0, 0, 0, static_cast<GLubyte>(code)});
  }
  const struct {
    const char* name;
    GLenum type;
    const void* names;
    GLint base;
    bool layerDraws;
  } cases[] = {
      {"GL_BYTE", GL_BYTE, bytes.data(), GLint(base_) + shift, true},
      {"GL_SHORT", GL_SHORT, shorts.data(), GLint(base_) + shift, true},
      {"GL_INT", GL_INT, ints.data(), GLint(base_) + shift, true},
      {"GL_FLOAT", GL_FLOAT, floats.data(), GLint(base_) + shift, true},
      {"GL_FLOAT, halves", GL_FLOAT, halves.data(), GLint(base_) + shift, false},
      {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE, text, GLint(base_), true},
      {"GL_UNSIGNED_SHORT", GL_UNSIGNED_SHORT, ushorts.data(), GLint(base_), true},
      {"GL_UNSIGNED_INT", GL_UNSIGNED_INT, uints.data(), GLint(base_), true},
      {"GL_2_BYTES", GL_2_BYTES, two.data(), GLint(base_), true},
      {"GL_3_BYTES", GL_3_BYTES, three.data(), GLint(base_), true},
      {"GL_4_BYTES", GL_4_BYTES, four.data(), GLint(base_), true},
      {"GL_UNSIGNED_BYTE, base 1 off", GL_UNSIGNED_BYTE, text, GLint(base_) + 1, true},
      {"GL_UNSIGNED_BYTE, base 0: the codes below", GL_UNSIGNED_BYTE, text, 0, true},
      {"GL_UNSIGNED_BYTE, base past the lists", GL_UNSIGNED_BYTE, text, GLint(base_) + 300, false},
      {"no such type", GL_DOUBLE, text, GLint(base_), false},
  };
  for (const auto& c : cases) {
    glListBase(c.base);
    Drawn layer = Capture([&] { glCallLists(n, c.type, c.names); });
    Drawn driver = Capture([&] { layer::Driver().callLists(n, c.type, c.names); });
    ExpectSame(layer, driver, c.name);
    EXPECT_EQ(layer.direct > 0, c.layerDraws) << c.name;
  }
  glListBase(0);
}

// The program's own labels, drawn by its font in a whole frame of the scene.
TEST(ProgramLabels, AFrameOfTheSceneHasTheDriversPixels) {
  testing_support::RunningApplication app;
  ASSERT_TRUE(app.ok());
  app.Pump();
  int width = app.clientWidth(), height = app.clientHeight();
  Drawn viaDriver, viaLayer;
  callListsViaDriver = true;
  viaDriver = Capture([] { DrawSplineFrame(); }, width, height);
  callListsViaDriver = false;
  viaLayer = Capture([] { DrawSplineFrame(); }, width, height);
  EXPECT_EQ(viaLayer.Differences(viaDriver), 0);
  EXPECT_GT(viaLayer.Lit(), 0);
  EXPECT_EQ(viaDriver.direct, 0);
  EXPECT_GT(viaLayer.direct, 0) << "the labels were left to the driver's lists";
}

// ---- calls the driver must see ----------------------------------------------------------------

// A program's own list that calls glyph lists, compiled and executed alone or at once; and a
// call mixing the program's list with glyph lists.
TEST_F(GlyphDrawing, AProgramsListThatCallsGlyphListsHoldsThemAndGoesToTheDriver) {
  for (GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
    std::string what = mode == GL_COMPILE ? "GL_COMPILE" : "GL_COMPILE_AND_EXECUTE";
    GLuint own = glGenLists(1), driverOwn = glGenLists(1);
    const char text[] = "Hi!";
    glListBase(base_);
    Drawn compiled = Capture([&] {
      glNewList(own, mode);
      glCallLists(3, GL_UNSIGNED_BYTE, text);
      glCallList(base_ + 'x');
      glEndList();
    });
    Drawn driverCompiled = Capture([&] {
      layer::Driver().newList(driverOwn, mode);
      layer::Driver().callLists(3, GL_UNSIGNED_BYTE, text);
      layer::Driver().callList(base_ + 'x');
      layer::Driver().endList();
    });
    ExpectSame(compiled, driverCompiled, what + ", compiling");
    EXPECT_EQ(compiled.direct, 0) << what;
    Drawn called = Capture([&] { glCallList(own); });
    Drawn driverCalled = Capture([&] { layer::Driver().callList(driverOwn); });
    ExpectSame(called, driverCalled, what + ", calling the list");
    EXPECT_GT(called.Lit(), 0) << what << ": the list holds no glyphs";
    EXPECT_EQ(called.direct, 0) << what;
    glDeleteLists(own, 1);
    glDeleteLists(driverOwn, 1);
  }
  // The program's list among glyph lists: the whole call is the driver's.
  GLuint own = glGenLists(1);
  static const GLubyte none[1] = {0};
  glNewList(own, GL_COMPILE);
  glBitmap(0, 0, 0, 0, 30, 0, none);
  glEndList();
  GLuint names[] = {base_ + 'A', own, base_ + 'B'};
  Drawn layer = Capture([&] { glCallLists(3, GL_UNSIGNED_INT, names); });
  Drawn driver = Capture([&] { layer::Driver().callLists(3, GL_UNSIGNED_INT, names); });
  ExpectSame(layer, driver, "a program's list among glyph lists");
  EXPECT_EQ(layer.direct, 0);
}

// A name compiled again, by the program or by wglUseFontBitmapsA, or deleted.
TEST_F(GlyphDrawing, NamesCompiledAgainOrDeletedAreDrawnAsTheyNowAre) {
  static const GLubyte box[8] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
  const struct {
    const char* name;
    void (*change)(GLuint base, HDC dc);
    bool layerDraws;  // "BAB" afterwards
    bool changes;     // "BAB" looks different afterwards
  } cases[] = {
      {"'A' compiled again",
       [](GLuint base, HDC) {
         glNewList(base + 'A', GL_COMPILE);
         glBitmap(8, 8, 0, 0, 9, 0, box);
         glEndList();
       },
       false, true},
      {"'A' compiled again and executed",
       [](GLuint base, HDC) {
         glNewList(base + 'A', GL_COMPILE_AND_EXECUTE);
         glBitmap(8, 8, 0, 0, 9, 0, box);
         glEndList();
       },
       false, true},
      {"'A' deleted", [](GLuint base, HDC) { glDeleteLists(base + 'A', 1); }, false, true},
      {"'@' to 'C' deleted", [](GLuint base, HDC) { glDeleteLists(base + '@', 4); }, false, true},
      {"'Z' deleted", [](GLuint base, HDC) { glDeleteLists(base + 'Z', 1); }, true, false},
      {"all built again in bold",
       [](GLuint base, HDC dc) {
         HFONT bold = ProgramFont(-12, FW_BOLD);
         SelectObject(dc, bold);
         wglUseFontBitmapsA(dc, 0, 255, base);
         DeleteObject(bold);
       },
       true, true},
      {"'A' built again from code 'W'",
       [](GLuint base, HDC dc) {
         HFONT font = ProgramFont();
         SelectObject(dc, font);
         wglUseFontBitmapsA(dc, 'W', 1, base + 'A');
         DeleteObject(font);
       },
       true, true},
  };
  for (const auto& c : cases) {
    base_ = BuildLists(&gl_, ProgramFont());
    ASSERT_NE(base_, 0u);
    Drawn before = Capture([&] {
      glListBase(base_);
      glCallLists(3, GL_UNSIGNED_BYTE, "BAB");
    });
    c.change(base_, gl_.dc);
    ExpectTextAsTheDriverDrawsIt("BAB", c.layerDraws, c.name);
    Drawn after = Capture([&] { glCallLists(3, GL_UNSIGNED_BYTE, "BAB"); });
    EXPECT_EQ(after.Differences(before) > 0, c.changes) << c.name;
  }
}

// glCallLists between glBegin and glEnd is the driver's: its glBitmap calls are errors there, and
// the layer's own glGets and pixel-store calls would be errors of their own.
TEST_F(GlyphDrawing, ACallInsideBeginAndEndIsTheDriversWithItsErrors) {
  glListBase(base_);
  for (GLenum primitive : {GL_POINTS, GL_LINES}) {
    auto draw = [&](bool viaDriver) {
      glBegin(primitive);
      glVertex2i(100, 10);
      if (viaDriver)
        layer::Driver().callLists(2, GL_UNSIGNED_BYTE, "AB");
      else
        glCallLists(2, GL_UNSIGNED_BYTE, "AB");
      glVertex2i(120, 30);
      glEnd();
      // After the primitive the lists are the layer's to draw again.
      glRasterPos2i(kX, kY);
      glCallLists(2, GL_UNSIGNED_BYTE, "CD");
    };
    Drawn layer = Capture([&] { draw(false); });
    Drawn driver = Capture([&] { draw(true); });
    ExpectSame(layer, driver, primitive == GL_POINTS ? "points" : "lines");
    EXPECT_EQ(layer.error, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(layer.direct, driver.direct) << "direct bitmaps inside glBegin";
    EXPECT_GT(driver.direct, 0);
  }
}

// The pixel-store state, the unpack buffer and the client attribute stack are the caller's before
// and after, also when that state would spoil the glyphs and when the stack is full.
TEST_F(GlyphDrawing, TheCallersPixelStoreAndUnpackBufferAreKept) {
  const GLenum names[] = {GL_UNPACK_SWAP_BYTES,
                          GL_UNPACK_LSB_FIRST,
                          GL_UNPACK_ROW_LENGTH,
                          GL_UNPACK_SKIP_ROWS,
                          GL_UNPACK_SKIP_PIXELS,
                          GL_UNPACK_ALIGNMENT,
                          GL_UNPACK_IMAGE_HEIGHT,
                          GL_UNPACK_SKIP_IMAGES,
                          GL_PACK_ALIGNMENT,
                          GL_PACK_ROW_LENGTH,
                          GL_PIXEL_UNPACK_BUFFER_BINDING,
                          GL_CLIENT_ATTRIB_STACK_DEPTH,
                          GL_LIST_BASE};
  auto read = [&] {
    std::vector<GLint> values;
    for (GLenum name : names) {
      GLint value = -1;
      glGetIntegerv(name, &value);
      values.push_back(value);
    }
    return values;
  };
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  std::vector<GLubyte> junk(4096, 0x5A);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(junk.size()), junk.data(), GL_STATIC_DRAW);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 17);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 4);
  glPixelStorei(GL_UNPACK_SKIP_IMAGES, 2);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, 9);
  GLint maxDepth = 0;
  glGetIntegerv(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, &maxDepth);
  ASSERT_GT(maxDepth, 1);
  for (GLint pushed : {0, maxDepth - 1, maxDepth}) {
    for (GLint i = 0; i < pushed; ++i) glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    std::string what = "with " + std::to_string(pushed) + " client attribute levels pushed";
    glListBase(base_);
    std::vector<GLint> before = read();
    Drawn layer = Capture([&] { glCallLists(4, GL_UNSIGNED_BYTE, "AgL@"); });
    std::vector<GLint> after = read();
    Drawn driver = Capture([&] { layer::Driver().callLists(4, GL_UNSIGNED_BYTE, "AgL@"); });
    ExpectSame(layer, driver, what);
    EXPECT_GT(layer.Lit(), 0) << what;
    EXPECT_EQ(layer.direct > 0, pushed < maxDepth) << what;
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(after[i], before[i]) << what << ": state 0x" << std::hex << names[i];
    for (GLint i = 0; i < pushed; ++i) glPopClientAttrib();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

// Each context has its own lists: the glyphs of one are nothing to another, whose same names hold
// what was put there in it; a deleted context's glyphs go with it.
TEST_F(GlyphDrawing, EachContextDrawsItsOwnListsAndADeletedOnesGlyphsGoWithIt) {
  GlContextWindow other;
  ASSERT_TRUE(other.Open("GlyphDrawingOther", "Glyph drawing", kWidth, kHeight));
  ExpectTextAsTheDriverDrawsIt("BAB", false, "a context without lists, at the first's names");
  GLuint bold = BuildLists(&other, ProgramFont(-12, FW_BOLD));
  ASSERT_EQ(bold, base_) << "both contexts hand out the same names";
  ExpectTextAsTheDriverDrawsIt("BAB", true, "the other context's bold glyphs");
  ASSERT_TRUE(gl_.MakeCurrent());
  ExpectTextAsTheDriverDrawsIt("BAB", true, "the first context's regular glyphs");

  // The first context goes; a new one on its window has lists of its own, none of them yet.
  wglMakeCurrent(nullptr, nullptr);
  ASSERT_TRUE(wglDeleteContext(gl_.context));
  gl_.context = wglCreateContext(gl_.dc);
  ASSERT_NE(gl_.context, nullptr);
  ASSERT_TRUE(gl_.MakeCurrent());
  ExpectTextAsTheDriverDrawsIt("BAB", false, "a new context on the first window");
  ASSERT_TRUE(other.MakeCurrent());
  ExpectTextAsTheDriverDrawsIt("BAB", true, "the other context again");
  wglMakeCurrent(nullptr, nullptr);
  other.Close();
  ASSERT_TRUE(gl_.MakeCurrent());
}

}  // namespace
