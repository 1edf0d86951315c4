// Font objects (CreateFontA, SelectObject, DeleteObject) and wglUseFontBitmapsA, on FreeType's
// one-bit rasteriser, the font mapper (fc_match.cpp) and OpenGL display lists. Leaves out
// escapement and orientation, pitch-and-family, other GDI objects, charsets besides Windows-1252.
//
// What each list holds, and why (measured on this machine: Mesa 22.3.6, llvmpipe, LLVM 15; the
// label figures are bench/glyphs_bench.cpp's, ten 25-character labels and a glFinish):
// - A glyph with ink: one glBitmap of its black box. Mesa 22.3 turns every glBitmap compiled into a
//   display list into a texture of its own and plays each back as its own textured quad, outside
//   the bitmap cache that gathers direct glBitmap calls into one draw; its glCallLists has no
//   bitmap-atlas path (none is taken, whatever the lists hold). On llvmpipe each such quad also
//   copies the 33 KB fragment-resource state into the scene, because the texture changed, into
//   heap pages that glibc trimmed after the last flush. Ten labels: 7.0 ms from lists against
//   0.49 ms direct (14x); 1.7 ms against 0.64 ms (2.7x) when glibc keeps its heap
//   (glibc.malloc.trim_threshold). No content of a list draws a glyph cheaper on this Mesa, so
//   the lists hold one quad per inked glyph and nothing more.
// - A glyph without ink but with an advance (the space): a 0 x 0 glBitmap with a non-null image and
//   the advance. It moves the raster position and draws no quad (0.04 us). With a null image this
//   Mesa rejects the bitmap while compiling (GL_OUT_OF_MEMORY) and leaves the list empty: the space
//   vanishes. A 1 x 1 blank bitmap advances too but costs a quad: lists built that way draw the ten
//   labels in 10.7 ms, 1.5x the layer's lists.
// - An undefined code, or one the face has no glyph for: an empty list, as on the platform (and no
//   token in feedback mode).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer.h"

namespace layer {
namespace {

// The request CreateFontA records.
struct FontObject {
  int height = 0;
  int width = 0;
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  DWORD charSet = 0;
  DWORD quality = 0;
  std::string faceName;
  bool deleted = false;  // DeleteObject ran while a device context still had it selected
};

struct FontTable {
  std::map<uintptr_t, FontObject> fonts;
  uintptr_t nextHandle = 0x6F000000;  // handles are never reused
};

FontTable& Fonts() {
  static auto* table = new FontTable;  // lives until the process ends
  return *table;
}

FontObject* FindFont(HGDIOBJ handle, bool evenDeleted) {
  auto it = Fonts().fonts.find(reinterpret_cast<uintptr_t>(handle));
  if (it == Fonts().fonts.end()) return nullptr;
  if (it->second.deleted && !evenDeleted) return nullptr;
  return &it->second;
}

bool SelectedAnywhere(HGDIOBJ handle) {
  for (HWND window : AllWindows()) {
    Window* w = FindWindow(window);
    if (w && w->dc && w->dc->font == handle) return true;
  }
  return false;
}

// A deleted font lives on only while some device context still has it selected.
void ForgetIfUnused(HGDIOBJ handle) {
  FontObject* font = FindFont(handle, true);
  if (font && font->deleted && !SelectedAnywhere(handle))
    Fonts().fonts.erase(reinterpret_cast<uintptr_t>(handle));
}

// A device context with no font selected uses the platform's default system font: a bold face of
// 16-pixel cell height named "System", which the mapper resolves to the closest installed face.
const FontObject& SystemFont() {
  static const FontObject font = [] {
    FontObject f;
    f.height = 16;
    f.weight = FW_BOLD;
    f.faceName = "System";
    return f;
  }();
  return font;
}

// Windows-1252 codes 0x80-0x9F; 0 marks the five undefined codes.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character a code stands for in ANSI text; 0 for none. Codes past 0xFF are not ANSI.
uint32_t AnsiToUnicode(DWORD code) {
  if (code >= 0x80 && code <= 0x9F) return kCp1252High[code - 0x80];
  if (code > 0xFF) return 0;
  return code == 0 ? 0 : code;
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

// Open faces, one per font file and index, kept for the life of the process: the program builds
// its lists once, the benchmarks and tests many times.
FT_Face OpenFace(const FaceFile& file) {
  static auto* faces = new std::map<std::pair<std::string, int>, FT_Face>;
  auto key = std::make_pair(file.path, file.index);
  auto it = faces->find(key);
  if (it != faces->end()) return it->second;
  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) return nullptr;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  (*faces)[key] = face;
  return face;
}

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
  bool Open(const FontObject& font);
  void Render(DWORD code, Glyph* glyph);

 private:
  FT_Face face_ = nullptr;
  bool emboldenSynthetic_ = false;
  bool slantSynthetic_ = false;
  bool underline_ = false, strikeOut_ = false;
  Band underlineBand_, strikeBand_;
};

bool Rasteriser::Open(const FontObject& font) {
  FaceFile file;
  int requested = font.height == 0 ? 16 : std::abs(font.height);
  if (!MatchFace(font.faceName, requested, font.weight, font.italic, &file)) return false;
  face_ = OpenFace(file);
  if (!face_ || !FT_IS_SCALABLE(face_)) return false;

  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  double unitsPerEm = face_->units_per_EM;
  // A negative height is the em height in pixels; a positive (or the default) height is the cell
  // height, ascent plus descent, which the platform takes from the OS/2 "win" metrics.
  double em = 0;
  if (font.height < 0) {
    em = -font.height;
  } else {
    double cellUnits = os2 && os2->usWinAscent + os2->usWinDescent > 0
                           ? os2->usWinAscent + os2->usWinDescent
                           : face_->ascender - face_->descender;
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

  // The mapper may offer only a regular face; the platform then synthesises bold and italic.
  int faceWeight =
      os2 ? os2->usWeightClass : ((face_->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
  emboldenSynthetic_ = font.weight >= 600 && faceWeight < 600;
  slantSynthetic_ = font.italic && !(face_->style_flags & FT_STYLE_FLAG_ITALIC);

  double scale = em / unitsPerEm;
  double descent =
      os2 && os2->usWinDescent > 0 ? os2->usWinDescent * scale : -face_->descender * scale;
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

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  (void)escapement, (void)orientation, (void)outPrecision, (void)clipPrecision,
      (void)pitchAndFamily;
  if (weight < 0 || weight > 1000) return nullptr;
  layer::FontObject font;
  font.height = height;
  font.width = std::abs(width);
  font.weight = weight;
  font.italic = italic != 0;
  font.underline = underline != 0;
  font.strikeOut = strikeOut != 0;
  font.charSet = charSet;
  font.quality = quality;
  // Face names are at most 31 characters on the platform; a longer one is cut there.
  if (faceName) font.faceName.assign(faceName, strnlen(faceName, 31));
  auto& table = layer::Fonts();
  uintptr_t key = table.nextHandle;
  table.nextHandle += 8;
  table.fonts[key] = font;
  return reinterpret_cast<HFONT>(key);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  layer::DeviceContext* context = layer::FindDeviceContext(dc);
  if (!context || !layer::FindFont(object, false)) return nullptr;
  HGDIOBJ previous = context->font;
  context->font = object;
  if (previous && previous != object) layer::ForgetIfUnused(previous);
  return previous;
}

// Deleting a font that a device context still has selected succeeds; the context keeps drawing
// with it until another font is selected, and the handle is dead for every other use.
BOOL DeleteObject(HGDIOBJ object) {
  layer::FontObject* font = layer::FindFont(object, false);
  if (!font) return FALSE;
  font->deleted = true;
  layer::ForgetIfUnused(object);
  return TRUE;
}

BOOL wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase) {
  layer::DeviceContext* context = layer::FindDeviceContext(dc);
  if (!context) return FALSE;
  const layer::FontObject* font =
      context->font ? layer::FindFont(context->font, true) : &layer::SystemFont();
  if (!font) return FALSE;
  int version = layer::CurrentGlVersion();
  if (version == 0) return FALSE;
  // List names start at 1, and display lists cannot be compiled inside another one.
  if (listBase == 0 || (count > 0 && listBase > 0xFFFFFFFFu - (count - 1))) return FALSE;
  GLint compiling = 0;
  glGetIntegerv(GL_LIST_INDEX, &compiling);
  if (compiling != 0) return FALSE;
  GLint depth = 0, maxDepth = 0;
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  glGetIntegerv(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, &maxDepth);
  if (depth >= maxDepth) return FALSE;

  layer::Rasteriser rasteriser;
  if (!rasteriser.Open(*font)) return FALSE;

  // glBitmap reads its image through the unpack state when the list is compiled: set it for the
  // packed, most-significant-bit-first rows built here, and give the caller's back afterwards.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (version >= 21) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);  // images come from client memory

  static const GLubyte kNoBits[1] = {0};
  layer::Glyph glyph;
  for (DWORD i = 0; i < count; ++i) {
    rasteriser.Render(first + i, &glyph);
    glNewList(listBase + i, GL_COMPILE);
    if (!glyph.bits.empty())
      glBitmap(glyph.width, glyph.height, static_cast<GLfloat>(-glyph.left),
               static_cast<GLfloat>(-glyph.bottom), static_cast<GLfloat>(glyph.advance), 0,
               glyph.bits.data());
    else if (glyph.exists && glyph.advance != 0)
      glBitmap(0, 0, 0, 0, static_cast<GLfloat>(glyph.advance), 0, kNoBits);
    glEndList();
  }
  glPopClientAttrib();
  return TRUE;
}
