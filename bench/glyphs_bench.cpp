// Glyph display lists of "Courier New" (Liberation Mono) at 12 pixels, side by side in one run:
//   BuildLists             wglUseFontBitmapsA(dc, 0, 255, base), as the program's font builds them
//   FreeTypeAlone          FreeType rendering the same 255 codes as one-bit glyphs, nothing else
//   LabelFromLists         a 25-character label: glRasterPos, glListBase, glCallLists (which the
//                          layer draws from its glyph atlas: one batch of textured quads)
//   LabelFromListsAsBitmaps the same, with blending on (GL_ONE, GL_ZERO: the same picture), a state
//                          in which the layer draws the lists as direct glBitmap calls instead
//   LabelFromDriverLists   the same, with the driver's own glCallLists past the layer: the lists
//                          executed by the driver, as before the layer drew them
//   LabelFromObviousLists  the same label from lists built the obvious way: every glyph one
//                          glBitmap of FreeType's image, a blank glyph as a 1 x 1 empty bitmap
//   LabelDirect            the same glyphs as direct glBitmap calls
//   LabelComposed          the same label as one direct glBitmap of the whole string, composed
//                          once from the glyphs (the advances are whole pixels, so the glyphs'
//                          boxes keep their places): what a composed bitmap would cost
// The label benchmarks draw ten labels on ten rows, as a frame of the scene does, and finish
// (glFinish) after each ten, so that what llvmpipe defers is counted. The ratios are printed at
// the end. Needs a display (DISPLAY); the window and context are the layer's own.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "support/gl_context_window.h"

namespace {

const int kWidth = 640, kHeight = 480;
const int kLabelsPerFrame = 10;
const char kLabel[] = "CP 1 : (30.00, 50.00)    ";  // padded to 25 characters
const int kLabelLength = sizeof kLabel - 1;
static_assert(kLabelLength == 25, "the label has 25 characters");

using testing_support::ProgramFont;

// The window and context, with the glyph lists built on them.
struct Gl : testing_support::GlContextWindow {
  GLuint lists = 0;         // the program's lists
  GLuint obviousLists = 0;  // built the obvious way
};
Gl gl;

bool OpenWindow() {
  if (!gl.Open("GlyphsBench", "Glyphs", kWidth, kHeight)) return false;
  glColor3f(1, 1, 1);
  return true;
}

// ---- the glyphs as the program's lists hold them, read back from the frame buffer ----------

struct Glyph {
  GLsizei width = 0, height = 0;
  GLfloat xorig = 0, yorig = 0, advance = 0;
  std::vector<GLubyte> bits;  // rows bottom-up, most significant bit first, padded to bytes
};
std::map<unsigned char, Glyph> glyphs;

Glyph ReadBack(GLuint base, unsigned char code) {
  const int x0 = 40, y0 = 40, size = 40;
  glClear(GL_COLOR_BUFFER_BIT);
  glRasterPos2i(x0, y0);
  glListBase(base);
  glCallLists(1, GL_UNSIGNED_BYTE, &code);
  GLfloat position[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
  std::vector<unsigned char> pixels(size_t(size) * size * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x0 - size / 2, y0 - size / 2, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  int left = size, right = -1, bottom = size, top = -1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (pixels[(size_t(y) * size + x) * 3]) {
        left = std::min(left, x), right = std::max(right, x);
        bottom = std::min(bottom, y), top = std::max(top, y);
      }
  Glyph g;
  g.advance = position[0] - x0;
  if (right < 0) return g;
  g.width = right - left + 1;
  g.height = top - bottom + 1;
  g.xorig = static_cast<GLfloat>(size / 2 - left);
  g.yorig = static_cast<GLfloat>(size / 2 - bottom);
  int stride = (g.width + 7) / 8;
  g.bits.assign(size_t(stride) * g.height, 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (pixels[(size_t(bottom + y) * size + left + x) * 3])
        g.bits[size_t(y) * stride + x / 8] |= static_cast<GLubyte>(0x80 >> (x % 8));
  return g;
}

// The obvious build: one glBitmap per glyph with an advance, a blank one as a 1 x 1 empty bitmap
// (a 0 x 0 bitmap with no image would vanish on this Mesa).
void BuildObviousLists() {
  gl.obviousLists = glGenLists(256);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  static const GLubyte blank[1] = {0};
  for (int code = 0; code < 255; ++code) {
    Glyph g = ReadBack(gl.lists, static_cast<unsigned char>(code));
    glNewList(gl.obviousLists + code, GL_COMPILE);
    if (!g.bits.empty())
      glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0, g.bits.data());
    else if (g.advance != 0)
      glBitmap(1, 1, 0, 0, g.advance, 0, blank);
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// ---- building ------------------------------------------------------------------------------

void BuildLists(benchmark::State& state) {
  GLuint base = glGenLists(256);
  for (auto _ : state) {
    HFONT font = ProgramFont();
    SelectObject(gl.dc, font);
    if (!wglUseFontBitmapsA(gl.dc, 0, 255, base)) state.SkipWithError("wglUseFontBitmapsA failed");
    DeleteObject(font);
  }
  glDeleteLists(base, 256);
}

// Windows-1252 above 0x7F, as the lists map it.
uint32_t Unicode(int code) {
  static const uint16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  return code >= 0x80 && code <= 0x9F ? high[code - 0x80] : static_cast<uint32_t>(code);
}

void FreeTypeAlone(benchmark::State& state) {
  layer::FaceFile file;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (!layer::MatchFace("Courier New", 12, FW_NORMAL, false, &file) ||
      FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) {
    state.SkipWithError("no face");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 12);
  for (auto _ : state) {
    for (int code = 0; code < 255; ++code) {
      FT_UInt index = code ? FT_Get_Char_Index(face, Unicode(code)) : 0;
      if (index == 0) continue;
      FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// ---- drawing -------------------------------------------------------------------------------

void DrawFrameOfLabels(GLuint base, bool viaDriver = false) {
  glListBase(base);
  for (int row = 0; row < kLabelsPerFrame; ++row) {
    glRasterPos2i(10, kHeight - 20 - 16 * row);
    if (viaDriver)
      layer::Driver().callLists(kLabelLength, GL_UNSIGNED_BYTE, kLabel);
    else
      glCallLists(kLabelLength, GL_UNSIGNED_BYTE, kLabel);
  }
}

void LabelFromLists(benchmark::State& state) {
  for (auto _ : state) {
    DrawFrameOfLabels(gl.lists);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

void LabelFromListsAsBitmaps(benchmark::State& state) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  for (auto _ : state) {
    DrawFrameOfLabels(gl.lists);
    glFinish();
  }
  glDisable(GL_BLEND);
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

void LabelFromDriverLists(benchmark::State& state) {
  for (auto _ : state) {
    DrawFrameOfLabels(gl.lists, true);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

void LabelFromObviousLists(benchmark::State& state) {
  for (auto _ : state) {
    DrawFrameOfLabels(gl.obviousLists, true);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

void LabelDirect(benchmark::State& state) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    for (int row = 0; row < kLabelsPerFrame; ++row) {
      glRasterPos2i(10, kHeight - 20 - 16 * row);
      for (int i = 0; i < kLabelLength; ++i) {
        const Glyph& g = glyphs[static_cast<unsigned char>(kLabel[i])];
        static const GLubyte none[1] = {0};
        glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0,
                 g.bits.empty() ? none : g.bits.data());
      }
    }
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

// The label as one bitmap: each glyph's box at its whole-pixel place along the advances, the
// boxes' bits or-ed where they overlap.
Glyph Composed() {
  int left = 0, bottom = 0, right = 0, top = 0, pen = 0;
  bool any = false;
  for (int i = 0; i < kLabelLength; ++i) {
    const Glyph& g = glyphs[static_cast<unsigned char>(kLabel[i])];
    if (g.width > 0) {
      int x = pen - static_cast<int>(g.xorig), y = -static_cast<int>(g.yorig);
      if (!any) left = x, bottom = y, right = x + g.width, top = y + g.height, any = true;
      left = std::min(left, x), bottom = std::min(bottom, y);
      right = std::max(right, x + g.width), top = std::max(top, y + g.height);
    }
    pen += static_cast<int>(g.advance);
  }
  Glyph label;
  label.width = right - left;
  label.height = top - bottom;
  label.xorig = static_cast<GLfloat>(-left);
  label.yorig = static_cast<GLfloat>(-bottom);
  label.advance = static_cast<GLfloat>(pen);
  int stride = (label.width + 7) / 8;
  label.bits.assign(size_t(stride) * label.height, 0);
  pen = 0;
  for (int i = 0; i < kLabelLength; ++i) {
    const Glyph& g = glyphs[static_cast<unsigned char>(kLabel[i])];
    int gx = pen - static_cast<int>(g.xorig) - left, gy = -static_cast<int>(g.yorig) - bottom;
    int gstride = (g.width + 7) / 8;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (g.bits[size_t(y) * gstride + x / 8] & (0x80 >> (x % 8)))
          label.bits[size_t(gy + y) * stride + (gx + x) / 8] |=
              static_cast<GLubyte>(0x80 >> ((gx + x) % 8));
    pen += static_cast<int>(g.advance);
  }
  return label;
}
Glyph composed;

void LabelComposed(benchmark::State& state) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    for (int row = 0; row < kLabelsPerFrame; ++row) {
      glRasterPos2i(10, kHeight - 20 - 16 * row);
      glBitmap(composed.width, composed.height, composed.xorig, composed.yorig, composed.advance,
               0, composed.bits.data());
    }
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  state.SetItemsProcessed(state.iterations() * kLabelsPerFrame);
}

// Keeps each benchmark's median real time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name == "median")
        median[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!OpenWindow()) {
    std::fprintf(stderr, "glyphs_bench needs a display with OpenGL (set DISPLAY)\n");
    return 1;
  }
  HFONT font = ProgramFont();
  SelectObject(gl.dc, font);
  gl.lists = glGenLists(256);
  if (!wglUseFontBitmapsA(gl.dc, 0, 255, gl.lists)) return 1;
  DeleteObject(font);
  for (int i = 0; i < kLabelLength; ++i) {
    unsigned char code = static_cast<unsigned char>(kLabel[i]);
    if (!glyphs.count(code)) glyphs[code] = ReadBack(gl.lists, code);
  }
  composed = Composed();
  BuildObviousLists();
  glClear(GL_COLOR_BUFFER_BIT);

  for (auto* b : {benchmark::RegisterBenchmark("BuildLists", BuildLists),
                  benchmark::RegisterBenchmark("FreeTypeAlone", FreeTypeAlone)})
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
  for (auto* b : {benchmark::RegisterBenchmark("LabelFromLists", LabelFromLists),
                  benchmark::RegisterBenchmark("LabelFromListsAsBitmaps", LabelFromListsAsBitmaps),
                  benchmark::RegisterBenchmark("LabelFromDriverLists", LabelFromDriverLists),
                  benchmark::RegisterBenchmark("LabelFromObviousLists", LabelFromObviousLists),
                  benchmark::RegisterBenchmark("LabelDirect", LabelDirect),
                  benchmark::RegisterBenchmark("LabelComposed", LabelComposed)})
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b, const char* target) {
    if (reporter.median.count(a) && reporter.median.count(b) && reporter.median[b] > 0)
      std::printf("%-22s / %-14s %6.2f x  (target %s)\n", a, b,
                  reporter.median[a] / reporter.median[b], target);
  };
  std::printf("\nRatios of medians:\n");
  ratio("BuildLists", "FreeTypeAlone", "within 1.5 x");
  ratio("LabelFromLists", "LabelDirect", "within 0.25 x: the atlas");
  ratio("LabelFromListsAsBitmaps", "LabelDirect", "within 1.1 x");
  ratio("LabelComposed", "LabelDirect", "none: one composed bitmap a label");
  ratio("LabelFromLists", "LabelComposed", "none: the atlas against a composed bitmap");
  ratio("LabelFromDriverLists", "LabelDirect", "none: the lists as the driver executes them");
  ratio("LabelFromLists", "LabelFromDriverLists", "none: what the layer's direct drawing saves");
  ratio("LabelFromObviousLists", "LabelDirect", "none: the obvious build, for comparison");
  ratio("LabelFromObviousLists", "LabelFromDriverLists", "none: what the layer's build saves");

  gl.Close();
  benchmark::Shutdown();
  return 0;
}
