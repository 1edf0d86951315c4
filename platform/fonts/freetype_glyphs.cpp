// wglUseFontBitmapsA: a font object's glyphs as OpenGL display lists, on FreeType's one-bit
// rasteriser (the face from freetype_faces.cpp, found by the font mapper) and OpenGL. Leaves out
// escapement and orientation and charsets besides Windows-1252. Why each list holds what it does,
// with the measurements behind it, is in docs/benchmarks.md ("What a glyph list holds").
//
// What each list holds: a glyph with ink, one glBitmap of its black box; a glyph without ink but
// with an advance (the space), a 0 x 0 glBitmap with a non-null image and the advance (a null image
// makes this Mesa reject the bitmap and the space vanish); an undefined code, or one the face has
// no glyph for, an empty list, as on Windows. The layer keeps a copy of every glyph, so that a
// glCallLists of these lists can be drawn as the same glBitmap calls made directly
// (gl_glyph_lists.cpp).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

// A glyph as its list draws it: the black box (bits bottom row first, rows padded to bytes), its
// origin relative to the raster position, and the advance.
struct Glyph {
  bool exists = false;  // false: the list stays empty
  int width = 0, height = 0;
  int left = 0, bottom = 0;  // lower-left corner of the box relative to the origin on the baseline
  int advance = 0;
  std::vector<GLubyte> bits;
};

// A horizontal band of rows [bottom, top) relative to the baseline, across the advance.
struct Band {
  int bottom = 0, top = 0;
};

class Rasteriser {
 public:
  Rasteriser() = default;
  Rasteriser(const Rasteriser&) = delete;
  Rasteriser& operator=(const Rasteriser&) = delete;
  ~Rasteriser() {
    if (size_) FT_Done_Size(size_);
  }
  bool Open(const FontObject& font, const char* call);
  void Render(DWORD code, Glyph* glyph);

 private:
  FT_Face face_ = nullptr;
  FT_Size size_ = nullptr;  // this font's size of the shared face
  bool emboldenSynthetic_ = false;
  bool slantSynthetic_ = false;
  bool underline_ = false, strikeOut_ = false;
  Band underlineBand_, strikeBand_;
};

bool Rasteriser::Open(const FontObject& font, const char* call) {
  FaceFile file;
  int requested = font.height == 0 ? 16 : std::abs(font.height);
  if (!MatchFace(font.faceName, requested, font.weight, font.italic, &file)) return false;
  face_ = OpenFace(file, call);
  if (!face_ || !FT_IS_SCALABLE(face_)) return false;
  if (FT_New_Size(face_, &size_) != 0 || FT_Activate_Size(size_) != 0) return false;

  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  double unitsPerEm = face_->units_per_EM;
  int ascentUnits = 0, descentUnits = 0;
  CellUnits(face_, &ascentUnits, &descentUnits);
  // A negative height is the em height in pixels; a positive (or the default) height is the cell
  // height, ascent plus descent, which Windows takes from the OS/2 "win" metrics.
  double em = 0;
  if (font.height < 0) {
    em = -font.height;
  } else {
    double cellUnits = ascentUnits + descentUnits;
    if (cellUnits <= 0) cellUnits = unitsPerEm;
    em = requested * unitsPerEm / cellUnits;
  }
  // A width asks for that average character width: stretch or squeeze horizontally.
  double emX = em;
  if (font.width > 0 && os2 && os2->xAvgCharWidth > 0)
    emX = em * font.width / (os2->xAvgCharWidth * em / unitsPerEm);
  if (FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(std::lround(emX * 64)),
                       static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0)
    return false;

  // The mapper may offer only a regular face; Windows then synthesises bold and italic.
  int faceWeight =
      os2 ? os2->usWeightClass : ((face_->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
  emboldenSynthetic_ = font.weight >= 600 && faceWeight < 600;
  slantSynthetic_ = font.italic && !(face_->style_flags & FT_STYLE_FLAG_ITALIC);

  double scale = em / unitsPerEm;
  double descent = descentUnits * scale;
  underline_ = font.underline;
  if (underline_) {
    // The underline's centre sits underline_position below the baseline; it stays below the
    // baseline and inside the cell's descent.
    int thickness = std::max(1, static_cast<int>(std::lround(face_->underline_thickness * scale)));
    double centre = -face_->underline_position * scale;
    int topBelow = std::max(0, static_cast<int>(std::lround(centre - thickness / 2.0)));
    int descentRows = std::max(1, static_cast<int>(std::lround(descent)));
    if (topBelow + thickness > descentRows) topBelow = std::max(0, descentRows - thickness);
    underlineBand_ = {-(topBelow + thickness), -topBelow};
  }
  strikeOut_ = font.strikeOut;
  if (strikeOut_) {
    // Through the middle of the lowercase height: the OS/2 strike-out stroke where the face gives
    // one, else half the x-height.
    int thickness = 1;
    double top = 0;
    if (os2 && os2->yStrikeoutSize > 0 && os2->yStrikeoutPosition > 0) {
      thickness = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * scale)));
      top = os2->yStrikeoutPosition * scale;
    } else {
      double xHeight =
          os2 && os2->version >= 2 && os2->sxHeight > 0 ? os2->sxHeight * scale : em / 2;
      top = xHeight / 2 + thickness / 2.0;
    }
    int topRow = std::max(thickness, static_cast<int>(std::lround(top)));
    strikeBand_ = {topRow - thickness, topRow};
  }
  return true;
}

void Rasteriser::Render(DWORD code, Glyph* glyph) {
  *glyph = Glyph();
  uint32_t character = AnsiToUnicode(code);
  FT_UInt index = character ? FT_Get_Char_Index(face_, character) : 0;
  if (index == 0) return;
  FT_Int32 flags = FT_LOAD_TARGET_MONO;
  if (FT_Load_Glyph(face_, index, flags) != 0) return;
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (slantSynthetic_) FT_GlyphSlot_Oblique(slot);
    if (emboldenSynthetic_) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  int advance = static_cast<int>((slot->advance.x + 32) >> 6);

  // The box of everything this glyph draws, relative to the origin (x right, y up, row 0 of the
  // glyph's bitmap being the one just above the baseline).
  int glyphW = static_cast<int>(bitmap.width), glyphH = static_cast<int>(bitmap.rows);
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool any = false;
  auto extend = [&](int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    if (!any) {
      minX = x0, minY = y0, maxX = x1, maxY = y1;
      any = true;
    } else {
      minX = std::min(minX, x0), minY = std::min(minY, y0);
      maxX = std::max(maxX, x1), maxY = std::max(maxY, y1);
    }
  };
  int glyphLeft = slot->bitmap_left, glyphBottom = slot->bitmap_top - glyphH;
  extend(glyphLeft, glyphBottom, glyphLeft + glyphW, glyphBottom + glyphH);
  if (underline_) extend(0, underlineBand_.bottom, advance, underlineBand_.top);
  if (strikeOut_) extend(0, strikeBand_.bottom, advance, strikeBand_.top);

  glyph->exists = true;
  glyph->advance = advance;
  if (!any) return;
  int width = maxX - minX, height = maxY - minY, stride = (width + 7) / 8;
  std::vector<GLubyte> bits(static_cast<size_t>(stride) * height, 0);
  bool ink = false;
  auto set = [&](int x, int y) {
    int column = x - minX, row = y - minY;
    bits[static_cast<size_t>(row) * stride + column / 8] |=
        static_cast<GLubyte>(0x80 >> (column % 8));
    ink = true;
  };
  for (int i = 0; i < glyphH; ++i) {
    const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(i) * bitmap.pitch;
    int y = slot->bitmap_top - 1 - i;
    for (int j = 0; j < glyphW; ++j) {
      bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO   ? (source[j / 8] & (0x80 >> (j % 8))) != 0
                : bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? source[j] >= 128
                                                          : false;
      if (on) set(glyphLeft + j, y);
    }
  }
  for (const Band* band :
       {underline_ ? &underlineBand_ : nullptr, strikeOut_ ? &strikeBand_ : nullptr}) {
    if (!band) continue;
    for (int y = band->bottom; y < band->top; ++y)
      for (int x = 0; x < advance; ++x) set(x, y);
  }
  if (!ink) return;  // a blank glyph: only its advance
  glyph->width = width;
  glyph->height = height;
  glyph->left = minX;
  glyph->bottom = minY;
  glyph->bits = std::move(bits);
}

// The OpenGL version of the current context, as major * 10 + minor; 0 without a current context
// (OpenGL calls then do nothing and glGetString answers null).
int CurrentGlVersion() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return 0;
  int major = 0, minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) < 1) return 0;
  return major * 10 + minor;
}

}  // namespace
}  // namespace layer

BOOL wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase) {
  const char* call = "wglUseFontBitmapsA";
  layer::DeviceContext* context = layer::FindDeviceContext(dc);
  if (!context) {
    layer::Trace(call, "%p is no device context", static_cast<void*>(dc));
    return FALSE;
  }
  const layer::FontObject* font = layer::SelectedFont(context);
  if (!font) {
    layer::Trace(call, "the selected font is gone");
    return FALSE;
  }
  int version = layer::CurrentGlVersion();
  if (version == 0) {
    layer::Trace(call, "no OpenGL context is current");
    return FALSE;
  }
  // List names start at 1, and display lists cannot be compiled inside another one.
  if (listBase == 0 || (count > 0 && listBase > 0xFFFFFFFFu - (count - 1))) {
    layer::Trace(call, "lists %u to %u are no list names", listBase, listBase + count - 1);
    return FALSE;
  }
  GLint compiling = 0;
  glGetIntegerv(GL_LIST_INDEX, &compiling);
  if (compiling != 0) {
    layer::Trace(call, "list %d is being compiled", compiling);
    return FALSE;
  }
  GLint depth = 0, maxDepth = 0;
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  glGetIntegerv(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, &maxDepth);
  if (depth >= maxDepth) {
    layer::Trace(call, "the client attribute stack is full");
    return FALSE;
  }

  // The rasteriser holds a size of the face until the glyphs are built; then what only matching
  // and rasterising need is given back (found again for a later font).
  auto rasteriser = std::make_unique<layer::Rasteriser>();
  if (!rasteriser->Open(*font, call)) {
    rasteriser.reset();
    layer::ReleaseFontMachinery();
    layer::Trace(call, "no scalable face for \"%s\"", font->faceName.c_str());
    return FALSE;
  }

  // glBitmap reads its image through the unpack state when the list is compiled: set it for the
  // packed, most-significant-bit-first rows built here, and give the caller's back afterwards.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  layer::SetGlyphUnpackState(version >= 21);

  std::vector<layer::GlyphBitmap> kept(count);
  layer::Glyph glyph;
  for (DWORD i = 0; i < count; ++i) {
    rasteriser->Render(first + i, &glyph);
    layer::GlyphBitmap& list = kept[i];
    if (!glyph.bits.empty()) {
      list.empty = false;
      list.width = glyph.width;
      list.height = glyph.height;
      list.xorig = static_cast<float>(-glyph.left);
      list.yorig = static_cast<float>(-glyph.bottom);
      list.xmove = static_cast<float>(glyph.advance);
      list.bits = std::move(glyph.bits);
    } else if (glyph.exists && glyph.advance != 0) {
      list.empty = false;  // a blank glyph: a 0 x 0 bitmap that only advances
      list.xmove = static_cast<float>(glyph.advance);
    }
    glNewList(listBase + i, GL_COMPILE);
    layer::DrawGlyph(list);
    glEndList();
  }
  glPopClientAttrib();
  rasteriser.reset();
  layer::ReleaseFontMachinery();
  // The same glyphs, for drawing a glCallLists of these lists directly (gl_glyph_lists.cpp).
  layer::KeepGlyphLists(listBase, std::move(kept));
  return TRUE;
}
