// The glyph atlas: a glCallLists of one font's glyph lists drawn as textured quads from the font's
// texture must leave the very frame (every channel), raster position and error that the glyphs'
// bitmaps leave, in every state where the layer takes that way, and go the bitmaps' way in every
// state where a quad would differ. Each case draws three times, from a clean frame: through the
// layer; through the layer with blending set to write the source unchanged (the same picture,
// which the layer draws as direct glBitmap calls); and through the driver's own execution of the
// lists, past the layer. The layer's count of atlas batches tells which way it went.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "demo/spline_scene.h"
#include "platform/process/layer.h"
#include "support/gl_capture.h"
#include "support/gl_context_window.h"

namespace {

using testing_support::GlContextWindow;
using testing_support::ProgramFont;

// At 12 pixels a cell is 7 wide, so the 27 characters of kText drawn from x = 8 end at 8 + 27 * 7
// = 197, inside the frame.
const int kWidth = 256, kHeight = 64;

// The outcome of one Capture. `batches` tells which way the layer took and is no part of the
// picture, so ExpectSame leaves it out.
struct Drawn {
  std::vector<unsigned char> pixels;  // RGBA
  GLfloat raster[4] = {};
  GLint rasterValid = 0;
  GLenum error = GL_NO_ERROR;
  unsigned long batches = 0;  // calls drawn from an atlas

  // Counts differing bytes, not pixels: one pixel wrong in all four channels adds 4. Both sides
  // need the same size, which Capture gives them.
  int Differences(const Drawn& other) const {
    int n = 0;
    for (size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
    return n;
  }
  // Steps by whole pixels and looks at red, green and blue only, so a pixel that differs from the
  // cleared frame in alpha alone is not lit.
  int Lit() const {
    int n = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
      n += pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0;
    return n;
  }
};

using Step = std::function<void()>;

// A clean frame, white at (8, 20), `setUp`, `draw`, everything read back, `tearDown`.
Drawn Capture(const Step& setUp, const Step& draw, const Step& tearDown) {
  // glGetError hands out one recorded error a call, so it is asked until none is left. An error
  // raised later by `setUp` still ends up in `drawn.error`.
  while (glGetError() != GL_NO_ERROR) {
  }
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  // The colour goes first because glRasterPos takes the current colour along as the raster colour,
  // and bitmaps are drawn in that one. A case with a colour of its own must therefore set the
  // raster position again after it.
  glColor4f(1, 1, 1, 1);
  glRasterPos2i(8, 20);
  // Runs after the raster position is fixed: matrices, clip planes or a viewport changed here no
  // longer move or invalidate it, though they would act on geometry drawn later.
  setUp();
  Drawn drawn;
  // Read right around `draw`, so that only its own batches are counted.
  unsigned long before = layer::GlyphAtlasBatches();
  draw();
  drawn.batches = layer::GlyphAtlasBatches() - before;
  // Read before `tearDown`, whose own errors must not be taken for the drawing's.
  drawn.error = glGetError();
  glGetFloatv(GL_CURRENT_RASTER_POSITION, drawn.raster);
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &drawn.rasterValid);
  // Has to come before the read-back. Pixel transfer applies to glReadPixels too: with the case
  // that sets GL_RED_SCALE to 0.5 still in force, a red of 255 would be read as about 128.
  tearDown();
  while (glGetError() != GL_NO_ERROR) {
  }
  glFinish();
  drawn.pixels.resize(size_t(kWidth) * kHeight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, drawn.pixels.data());
  // Back to 4, GL's initial pack alignment, for whoever reads pixels next.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return drawn;
}

void ExpectSame(const Drawn& a, const Drawn& b, const std::string& what) {
  // Exact comparison, with no tolerance for rounding. Of the raster position x, y and validity are
  // compared; z and w are recorded only.
  EXPECT_EQ(a.Differences(b), 0) << what << ": pixels differ";
  EXPECT_EQ(a.raster[0], b.raster[0]) << what << ": raster x";
  EXPECT_EQ(a.raster[1], b.raster[1]) << what << ": raster y";
  EXPECT_EQ(a.rasterValid, b.rasterValid) << what;
  EXPECT_EQ(a.error, b.error) << what << ": error";
}

// The state a caller can see, to be the same before and after a drawing.
std::vector<double> VisibleState() {
  // Integers, flags and floats all fit a double exactly, so one vector comparison covers them. The
  // raster position is left out on purpose, since drawing text has to move it.
  std::vector<double> values;
  auto add = [&](GLenum name, int n) {
    // Sixteen is room for the largest value asked for, a matrix. A longer one would need a bigger
    // array.
    GLdouble v[16] = {};
    glGetDoublev(name, v);
    values.insert(values.end(), v, v + n);
  };
  for (GLenum capability :
       {GL_LIGHTING, GL_COLOR_MATERIAL, GL_CULL_FACE, GL_POLYGON_STIPPLE, GL_POLYGON_SMOOTH,
        GL_CLIP_PLANE0, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_2D, GL_ALPHA_TEST})
    values.push_back(glIsEnabled(capability));
  add(GL_CURRENT_COLOR, 4);
  // The texture coordinates, the 2D binding, the texture matrix and the texture enables are those
  // of the active unit, so a case that makes another unit active has that unit compared.
  add(GL_CURRENT_TEXTURE_COORDS, 4);
  add(GL_VIEWPORT, 4);
  add(GL_MATRIX_MODE, 1);
  add(GL_MODELVIEW_MATRIX, 16);
  add(GL_PROJECTION_MATRIX, 16);
  add(GL_TEXTURE_MATRIX, 16);
  add(GL_MODELVIEW_STACK_DEPTH, 1);
  add(GL_PROJECTION_STACK_DEPTH, 1);
  add(GL_TEXTURE_STACK_DEPTH, 1);
  add(GL_ATTRIB_STACK_DEPTH, 1);
  add(GL_CLIENT_ATTRIB_STACK_DEPTH, 1);
  add(GL_ACTIVE_TEXTURE, 1);
  add(GL_TEXTURE_BINDING_2D, 1);
  add(GL_ALPHA_TEST_FUNC, 1);
  add(GL_ALPHA_TEST_REF, 1);
  add(GL_POLYGON_MODE, 2);
  add(GL_SHADE_MODEL, 1);
  add(GL_UNPACK_ALIGNMENT, 1);
  add(GL_RED_SCALE, 1);
  add(GL_ALPHA_SCALE, 1);
  add(GL_MAP_COLOR, 1);
  // The texture environment cannot be asked for through glGetDoublev, hence its own query.
  GLint mode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  values.push_back(mode);
  return values;
}

// Gives each test a window of its own and two sets of glyph lists, regular and bold 20, so that a
// test may rebuild or mix them without touching the next one.
class GlyphAtlas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_.Open("GlyphAtlasTest", "Glyph atlas", kWidth, kHeight));
    base_ = Build(ProgramFont());
    bold_ = Build(ProgramFont(-20, FW_BOLD));
    // Build reports failure as 0. A fatal failure here makes googletest skip the test's body.
    ASSERT_NE(base_, 0u);
    ASSERT_NE(bold_, 0u);
  }
  void TearDown() override { gl_.Close(); }

  // Reserves 256 names but fills 255, codes 0 to 254. The name base + 255 stays an empty one, and
  // a case below depends on that.
  GLuint Build(HFONT font) {
    GLuint base = glGenLists(256);
    SelectObject(gl_.dc, font);
    bool built = wglUseFontBitmapsA(gl_.dc, 0, 255, base);
    // The font can go at once: the lists hold the finished bitmaps and do not need it any more.
    DeleteObject(font);
    // 0 is free to mean failure, as it is no valid list name.
    return built ? base : 0;
  }

  GlContextWindow gl_;
  GLuint base_ = 0, bold_ = 0;
};

// A text through glCallLists from `base`, as unsigned bytes.
Step Text(GLuint base, const char* text) {
  // Keeps the pointer, not a copy of the text, so the characters must outlive the step; the
  // callers pass kText, which is static. The length comes from strlen, so a text with code 0 in it
  // would be cut short there.
  return [base, text] {
    glListBase(base);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
  };
}

// The last letters, the underscore and the bar reach below the baseline, and the spaces have to
// advance without lighting anything. In bold 20 the text is wider than the frame and is cut at its
// right edge.
const char kText[] = "CP 1 : (30.00, 50.00) gjy_|";

// Every state the atlas takes: the same frame as the bitmaps, the state given back.
TEST_F(GlyphAtlas, DrawsTheBitmapsPixelsAndRasterPositionInEveryStateItTakes) {
  // For a point with w = 1 the plane gives 0 + 0 + 0 - 1 = -1, which is outside wherever the point
  // lies. The raster position was set before the plane is enabled and stays valid, so bitmaps
  // still appear.
  static const GLdouble kCutAll[4] = {0, 0, 0, -1};  // a clip plane no vertex is inside
  // The bytes not listed are zero, so 31 of the pattern's 32 rows would let nothing of a polygon
  // through. Bitmaps are not stippled.
  static const GLubyte kHalfStipple[128] = {0x55, 0xAA, 0x55, 0xAA};
  GLuint own = glGenLists(1);
  glNewList(own, GL_COMPILE);
  glEndList();
  const struct {
    const char* name;
    Step setUp;
    Step tearDown;
  } cases[] = {
      {"white", [] {}, [] {}},
      {"a colour of thirds", [] { glColor4f(1 / 3.0f, 2 / 3.0f, 0.1f, 1); glRasterPos2i(8, 20); },
       [] {}},
      {"colour halves, alpha a half",
       [] { glColor4f(0.5f, 0.25f, 0.75f, 0.5f); glRasterPos2i(8, 20); }, [] {}},
      {"a fractional raster position", [] { glRasterPos2f(8.5f, 20.25f); }, [] {}},
      {"a raster position a hair below whole pixels",
       [] { glWindowPos2f(10.99995f, 20.99995f); }, [] {}},
      {"a raster position at a large fraction", [] { glWindowPos2f(3.3f, 7.7f); }, [] {}},
      {"partly off the left", [] { glWindowPos2i(-60, 20); }, [] {}},
      {"partly off the right", [] { glWindowPos2i(200, 20); }, [] {}},
      {"partly below", [] { glWindowPos2i(8, -5); }, [] {}},
      {"partly above", [] { glWindowPos2i(8, 58); }, [] {}},
      {"lighting and colour material on",
       [] { glEnable(GL_LIGHTING); glEnable(GL_COLOR_MATERIAL); },
       [] { glDisable(GL_LIGHTING); glDisable(GL_COLOR_MATERIAL); }},
      {"front and back faces culled",
       [] { glEnable(GL_CULL_FACE); glCullFace(GL_FRONT_AND_BACK); },
       [] { glDisable(GL_CULL_FACE); glCullFace(GL_BACK); }},
      {"polygons as lines", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
      {"a stipple",
       [] { glPolygonStipple(kHalfStipple); glEnable(GL_POLYGON_STIPPLE); },
       [] { glDisable(GL_POLYGON_STIPPLE); }},
      {"a clip plane that cuts everything",
       [] { glClipPlane(GL_CLIP_PLANE0, kCutAll); glEnable(GL_CLIP_PLANE0); },
       [] { glDisable(GL_CLIP_PLANE0); }},
      {"texture coordinates generated", [] { glEnable(GL_TEXTURE_GEN_S); glEnable(GL_TEXTURE_GEN_T); },
       [] { glDisable(GL_TEXTURE_GEN_S); glDisable(GL_TEXTURE_GEN_T); }},
      {"matrices scaled and turned",
       [] {
         // The raster position is already fixed, so the bitmaps stay where they are; a quad sent
         // through these matrices would be turned and its texture scaled.
         glMatrixMode(GL_TEXTURE);
         glScalef(3, 2, 1);
         glMatrixMode(GL_MODELVIEW);
         glRotatef(30, 0, 0, 1);
       },
       [] {
         // Ends in GL_MODELVIEW mode with an identity matrix. The next Capture's glRasterPos2i
         // goes through that matrix, and a leftover turn would shift its starting point.
         glMatrixMode(GL_TEXTURE);
         glLoadIdentity();
         glMatrixMode(GL_MODELVIEW);
         glLoadIdentity();
       }},
      {"a small viewport", [] { glViewport(100, 10, 5, 5); },
       [] { glViewport(0, 0, kWidth, kHeight); }},
      {"a texture unit other than 0 active, with a texture bound",
       [] {
         // The texture is bound but texturing is not enabled, so bitmaps are unaffected.
         // VisibleState then checks that both the active unit and its binding come back.
         glActiveTexture(GL_TEXTURE1);
         glBindTexture(GL_TEXTURE_2D, 7);
       },
       [] {
         // Unbinding acts on the active unit, so it has to come before the switch back to unit 0.
         glBindTexture(GL_TEXTURE_2D, 0);
         glActiveTexture(GL_TEXTURE0);
       }},
      {"pixel zoom and transfer (not applied to bitmaps)",
       [] {
         glPixelZoom(2, 3);
         glPixelTransferf(GL_RED_SCALE, 0.5f);
         glPixelTransferf(GL_ALPHA_SCALE, 0.0f);
         glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
       },
       [] {
         glPixelZoom(1, 1);
         glPixelTransferf(GL_RED_SCALE, 1);
         glPixelTransferf(GL_ALPHA_SCALE, 1);
         glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
       }},
      {"unpack state that would spoil bitmaps",
       [] {
         // A display list keeps its bitmaps already unpacked, so the driver's run does not notice
         // these settings. Image data handed to GL from memory while drawing would be read by
         // them.
         glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
       },
       [] {
         glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
       }},
      {"a scissor box", [] { glScissor(20, 0, 40, 30); glEnable(GL_SCISSOR_TEST); },
       [] { glDisable(GL_SCISSOR_TEST); }},
  };
  // The cases run one after another in one context, so each `tearDown` must undo its `setUp`
  // completely or the later cases start from a changed state.
  for (const auto& c : cases) {
    for (GLuint font : {base_, bold_}) {
      std::string what = std::string(c.name) + (font == bold_ ? ", bold 20" : ", regular 12");
      std::vector<double> before;
      Drawn atlas = Capture(c.setUp, [&] {
        // Taken inside the draw step, after `setUp`, so the state compared is the one the case has
        // set.
        before = VisibleState();
        Text(font, kText)();
        EXPECT_EQ(VisibleState(), before) << what << ": state not given back";
      }, c.tearDown);
      Drawn bitmaps = Capture(
          [&] {
            c.setUp();
            // The result is source * 1 + frame * 0, the source itself. GL_ONE, GL_ZERO is also
            // GL's initial blend function, so switching blending off is enough to restore it.
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ZERO);
          },
          Text(font, kText),
          [&] {
            glDisable(GL_BLEND);
            c.tearDown();
          });
      Drawn driver = Capture(c.setUp, [&] {
        glListBase(font);
        layer::Driver().callLists(static_cast<GLsizei>(std::strlen(kText)), GL_UNSIGNED_BYTE,
                                  kText);
      }, c.tearDown);
      ExpectSame(atlas, bitmaps, what + ", atlas against direct bitmaps");
      ExpectSame(atlas, driver, what + ", atlas against the driver's lists");
      // Exactly one batch: the whole text goes in one piece. Without this check the comparisons
      // would also pass if the layer had never used the atlas.
      EXPECT_EQ(atlas.batches, 1u) << what << ": not drawn from the atlas";
      EXPECT_EQ(bitmaps.batches, 0u) << what;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteLists(own, 1);
}

// Names as the driver reads them, from list bases of every kind, and what is not one font's
// glyph lists.
TEST_F(GlyphAtlas, ListBasesAndNameTypesAreTheDriversAndOtherListsAreNotTheAtlas) {
  // A list that draws nothing and moves the raster position 30 to the right. In the mixed case 'A'
  // starts at 8, this list at 15 and 'B' at 45.
  GLuint own = glGenLists(1);
  static const GLubyte kNone[1] = {0};
  glNewList(own, GL_COMPILE);
  glBitmap(0, 0, 0, 0, 30, 0, kNone);
  glEndList();
  // Negative names brought back by the higher base: 'A' - 100 is -35, and base_ + 100 - 35 is
  // base_ + 65, the list of 'A'.
  const GLshort shifted[] = {'A' - 100, 'g' - 100, ' ' - 100, '~' - 100};
  // GL_2_BYTES takes the high byte first, so 0, 'A' is 0 * 256 + 65.
  const GLubyte twoBytes[] = {0, 'A', 0, 'g', 0, ' ', 0, '~'};
  // Full list names, used with a list base of 0.
  const GLuint mixed[] = {base_ + 'A', own, base_ + 'B'};
  const GLuint twoFonts[] = {base_ + 'A', bold_ + 'B', base_ + 'C'};
  const struct {
    const char* name;
    GLint listBase;
    GLenum type;
    const void* names;
    // Counts names, not bytes: the 8 bytes of `twoBytes` are 4 names.
    GLsizei n;
    // Expected apart from `lit`, because the atlas may take a call that shows nothing: spaces
    // alone and empty lists still count as one batch.
    unsigned long batches;
    bool lit;
  } cases[] = {
      {"a base 100 above, negative shorts", GLint(base_) + 100, GL_SHORT, shifted, 4, 1, true},
      {"two bytes a name", GLint(base_), GL_2_BYTES, twoBytes, 4, 1, true},
      {"base 1 off", GLint(base_) + 1, GL_UNSIGNED_BYTE, "Ag ~", 4, 1, true},
      {"only a space", GLint(base_), GL_UNSIGNED_BYTE, "   ", 3, 1, false},
      {"codes without a glyph (empty lists)", GLint(base_), GL_UNSIGNED_BYTE, "\x81\x8d", 2, 1,
       false},
      {"code 255, never filled: the driver's", GLint(base_), GL_UNSIGNED_BYTE, "A\xff", 2, 0,
       true},
      {"a program's list among glyph lists", 0, GL_UNSIGNED_INT, mixed, 3, 0, true},
      {"glyphs of two fonts", 0, GL_UNSIGNED_INT, twoFonts, 3, 0, true},
  };
  for (const auto& c : cases) {
    Step draw = [&] {
      glListBase(c.listBase);
      glCallLists(c.n, c.type, c.names);
    };
    Drawn layer = Capture([] {}, draw, [] {});
    Drawn driver = Capture([] {}, [&] {
      glListBase(c.listBase);
      layer::Driver().callLists(c.n, c.type, c.names);
    }, [] {});
    ExpectSame(layer, driver, c.name);
    EXPECT_EQ(layer.batches, c.batches) << c.name;
    // Keeps two equally blank frames from passing as a match where glyphs should appear.
    EXPECT_EQ(layer.Lit() > 0, c.lit) << c.name;
  }
  // glCallList of one glyph list too.
  Drawn one = Capture([] {}, [&] { glCallList(bold_ + 'W'); }, [] {});
  Drawn driverOne = Capture([] {}, [&] { layer::Driver().callList(bold_ + 'W'); }, [] {});
  ExpectSame(one, driverOne, "glCallList");
  EXPECT_EQ(one.batches, 1u);
  glListBase(0);
  glDeleteLists(own, 1);
}

// Every state where a quad would differ from a bitmap sends the call the bitmaps' way, with the
// driver's picture.
TEST_F(GlyphAtlas, EveryStateWhereAQuadWouldDifferGoesTheBitmapsWay) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // With a single texel every texture coordinate reads the same colour, so the picture does not
  // depend on the coordinates a fragment gets.
  const GLubyte grey[4] = {128, 64, 200, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint program = glCreateProgram();
  GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* source = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.5, 1.0); }";
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // Must stop the test: glUseProgram refuses a program that is not linked, and the GLSL case would
  // then run in the plain state.
  ASSERT_TRUE(linked);
  // Static so that the steps in the table can reach them with empty capture lists. They are
  // assigned again on each run, as the names belong to this test's context.
  static GLuint staticTexture, staticProgram;
  staticTexture = texture;
  staticProgram = program;
  // Makes the setUp and tearDown pair for a case that is one glEnable switch. `c` is captured by
  // value because the steps are run after this call has returned.
  auto capability = [](GLenum c) {
    return std::make_pair(Step([c] { glEnable(c); }), Step([c] { glDisable(c); }));
  };
  const struct {
    const char* name;
    // `first` is the setUp step and `second` the tearDown step of Capture.
    std::pair<Step, Step> state;
  } cases[] = {
      {"a 2D texture on unit 0",
       {[] {
          glBindTexture(GL_TEXTURE_2D, staticTexture);
          glEnable(GL_TEXTURE_2D);
        },
        [] {
          glDisable(GL_TEXTURE_2D);
          glBindTexture(GL_TEXTURE_2D, 0);
        }}},
      {"a 2D texture on unit 1",
       {[] {
          // Binding and enabling act on the active unit, so unit 1 is selected first and unit 0
          // again afterwards.
          glActiveTexture(GL_TEXTURE1);
          glBindTexture(GL_TEXTURE_2D, staticTexture);
          glEnable(GL_TEXTURE_2D);
          glActiveTexture(GL_TEXTURE0);
        },
        [] {
          glActiveTexture(GL_TEXTURE1);
          glDisable(GL_TEXTURE_2D);
          glBindTexture(GL_TEXTURE_2D, 0);
          glActiveTexture(GL_TEXTURE0);
        }}},
      {"a 1D texture", capability(GL_TEXTURE_1D)},
      {"fog",
       {[] {
          glFogi(GL_FOG_MODE, GL_LINEAR);
          glFogf(GL_FOG_START, 0);
          glFogf(GL_FOG_END, 0.5f);
          glEnable(GL_FOG);
        },
        [] { glDisable(GL_FOG); }}},
      {"blending",
       {[] {
          glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
          // Half-transparent white over the black frame gives 1 * 0.5 + 0 * 0.5, a mid grey. The
          // raster position is set again because only that makes it carry the new alpha.
          glColor4f(1, 1, 1, 0.5f);
          glRasterPos2i(8, 20);
          glEnable(GL_BLEND);
        },
        [] {
          glDisable(GL_BLEND);
          glBlendFunc(GL_ONE, GL_ZERO);
        }}},
      {"the alpha test",
       {[] {
          // The text's alpha of 1 is not less than 0.5, so no pixel passes, yet the raster
          // position must still advance.
          glAlphaFunc(GL_LESS, 0.5f);
          glEnable(GL_ALPHA_TEST);
        },
        [] {
          glDisable(GL_ALPHA_TEST);
          glAlphaFunc(GL_ALWAYS, 0);
        }}},
      {"the depth test", capability(GL_DEPTH_TEST)},
      {"the stencil test", capability(GL_STENCIL_TEST)},
      {"a colour mask without green",
       {[] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
        [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }}},
      {"logic op XOR",
       {[] {
          // On the black frame 0 XOR 255 is 255, as with a plain write, so for glyphs that do not
          // overlap the batch count is what tells the two ways apart.
          glLogicOp(GL_XOR);
          glEnable(GL_COLOR_LOGIC_OP);
        },
        [] {
          glDisable(GL_COLOR_LOGIC_OP);
          glLogicOp(GL_COPY);
        }}},
      {"colour sum with a secondary colour",
       {[] {
          glSecondaryColor3f(0, 0.5f, 0);
          glEnable(GL_COLOR_SUM);
          glRasterPos2i(8, 20);
        },
        [] { glDisable(GL_COLOR_SUM); }}},
      {"a GLSL program",
       {[] { glUseProgram(staticProgram); }, [] { glUseProgram(0); }}},
      {"the raster position invalid",
       {[] { glRasterPos2i(-100, 20); }, [] {}}},
      {"a raster colour of alpha 0",
       {[] {
          // With blending off an alpha of 0 hides nothing: the pixels are written with this colour
          // and alpha 0.
          glColor4f(1, 0.5f, 0, 0);
          glRasterPos2i(8, 20);
        },
        [] {}}},
  };
  for (const auto& c : cases) {
    Drawn layer = Capture(c.state.first, Text(base_, kText), c.state.second);
    Drawn driver = Capture(c.state.first, [&] {
      glListBase(base_);
      layer::Driver().callLists(static_cast<GLsizei>(std::strlen(kText)), GL_UNSIGNED_BYTE,
                                kText);
    }, c.state.second);
    ExpectSame(layer, driver, c.name);
    EXPECT_EQ(layer.batches, 0u) << c.name << ": drawn from the atlas";
  }
  // With the state back to the plain one, the atlas again.
  Drawn plain = Capture([] {}, Text(base_, kText), [] {});
  // Shows that the zeros above came from each case's state, not from an atlas that had stopped
  // being used, and that the tearDown steps gave the state back.
  EXPECT_EQ(plain.batches, 1u);
  EXPECT_GT(plain.Lit(), 0);
  glDeleteProgram(program);
  glDeleteShader(shader);
  glDeleteTextures(1, &texture);
}

// Full attribute and matrix stacks leave the call to the bitmaps, and give it back unchanged.
TEST_F(GlyphAtlas, FullStacksGoTheBitmapsWay) {
  for (GLenum stack : {GLenum(GL_MODELVIEW), GLenum(GL_PROJECTION), GLenum(GL_TEXTURE), GLenum(0)}) {
    GLint depth = 0, max = 0;
    std::string what;
    if (stack == 0) {
      what = "attribute stack";
      glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &max);
      // Filling it with `max` pushes relies on the attribute stack being empty at the start.
      for (GLint i = 0; i < max; ++i) glPushAttrib(GL_CURRENT_BIT);
    } else {
      what = "matrix stack " + std::to_string(stack);
      glMatrixMode(stack);
      glGetIntegerv(stack == GL_MODELVIEW    ? GL_MAX_MODELVIEW_STACK_DEPTH
                    : stack == GL_PROJECTION ? GL_MAX_PROJECTION_STACK_DEPTH
                                             : GL_MAX_TEXTURE_STACK_DEPTH,
                    &max);
      glGetIntegerv(stack == GL_MODELVIEW    ? GL_MODELVIEW_STACK_DEPTH
                    : stack == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH
                                             : GL_TEXTURE_STACK_DEPTH,
                    &depth);
      // A matrix stack never holds fewer than one entry, so the present depth counts: from depth 1
      // to a limit of 32 takes 31 pushes. Each push copies the top matrix, so the drawing itself
      // is unchanged.
      for (GLint i = depth; i < max; ++i) glPushMatrix();
      glMatrixMode(GL_MODELVIEW);
    }
    Drawn layer = Capture([] {}, Text(base_, kText), [] {});
    Drawn driver = Capture([] {}, [&] {
      glListBase(base_);
      layer::Driver().callLists(static_cast<GLsizei>(std::strlen(kText)), GL_UNSIGNED_BYTE,
                                kText);
    }, [] {});
    ExpectSame(layer, driver, what);
    EXPECT_EQ(layer.batches, 0u) << what;
    // Equal pictures alone would also be two empty ones; the text must really be there.
    EXPECT_GT(layer.Lit(), 0) << what;
    if (stack == 0) {
      for (GLint i = 0; i < max; ++i) glPopAttrib();
    } else {
      glMatrixMode(stack);
      // The same bounds as the pushes, so the stack returns to the depth it had.
      for (GLint i = depth; i < max; ++i) glPopMatrix();
      glMatrixMode(GL_MODELVIEW);
    }
  }
  // The last pass pops the attribute stack after its final Capture; one pop too many there would
  // show here as a stack underflow.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A font built again at the same names gets an atlas of its new glyphs.
TEST_F(GlyphAtlas, AFontBuiltAgainIsDrawnWithItsNewGlyphs) {
  // Has to be drawn before the rebuild, so that the layer has already used the old glyphs at these
  // names when they are replaced.
  Drawn regular = Capture([] {}, Text(base_, kText), [] {});
  HFONT font = ProgramFont(-20, FW_BOLD);
  SelectObject(gl_.dc, font);
  ASSERT_TRUE(wglUseFontBitmapsA(gl_.dc, 0, 255, base_));
  DeleteObject(font);
  Drawn rebuilt = Capture([] {}, Text(base_, kText), [] {});
  Drawn bold = Capture([] {}, Text(bold_, kText), [] {});
  // Old glyphs drawn again would give no difference here; the comparison with `bold_`, built from
  // the same font settings, then proves the new ones are right.
  EXPECT_GT(rebuilt.Differences(regular), 0);
  ExpectSame(rebuilt, bold, "the same names built again in bold 20");
  EXPECT_EQ(rebuilt.batches, 1u);
}

// The program's own frame: its ten labels from the atlas, the frame as with its labels drawn as
// bitmaps (blending on with GL_ONE, GL_ZERO around each: the same picture).
TEST(ProgramFrame, EveryLabelOfAFrameComesFromTheAtlasWithTheBitmapsPixels) {
  testing_support::RunningApplication app;
  ASSERT_TRUE(app.ok());
  app.Pump();
  int width = app.clientWidth(), height = app.clientHeight();
  // Draws and reads back one frame. Blending is switched on once for the whole frame, so
  // everything drawn in it under that state writes its source unchanged, not just the labels.
  auto frame = [&](bool asBitmaps, unsigned long* batches) {
    if (asBitmaps) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ZERO);
    }
    unsigned long before = layer::GlyphAtlasBatches();
    DrawSplineFrame();
    *batches = layer::GlyphAtlasBatches() - before;
    // Runs in both modes, so the second frame cannot inherit the first one's blending.
    glDisable(GL_BLEND);
    glFinish();
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
  };
  unsigned long atlasBatches = 0, bitmapBatches = 0;
  // Both frames are drawn without pumping the application in between, so the scene is the same for
  // the two.
  std::vector<unsigned char> atlas = frame(false, &atlasBatches);
  std::vector<unsigned char> bitmaps = frame(true, &bitmapBatches);
  // One batch for each of the ten labels. A label added to the frame changes this number.
  EXPECT_EQ(atlasBatches, 10u) << "labels of the frame not drawn from the atlas";
  EXPECT_EQ(bitmapBatches, 0u);
  // Compared with == inside EXPECT_TRUE, so a failure prints this message and not two whole frames
  // of bytes.
  EXPECT_TRUE(atlas == bitmaps) << "the frame differs from the frame with bitmaps";
}

}  // namespace
