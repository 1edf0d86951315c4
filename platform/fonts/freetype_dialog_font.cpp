// The dialog's font on FreeType: the template's face at its point size, anti-aliased glyphs and
// the base units the dialog manager lays the template out in. The face is the layer's shared one
// (freetype_faces.cpp), with a size of this font's own. Leaves out kerning and synthetic styles.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <map>

#include "dialogs/dialog.h"

namespace layer {
namespace dialog {

struct Font::Impl {
  FT_Face face = nullptr;  // shared: every use activates `size` first
  FT_Size size = nullptr;
  std::map<unsigned char, Glyph> glyphs;

  const Glyph& Get(unsigned char code) {
    auto found = glyphs.find(code);
    if (found != glyphs.end()) return found->second;
    Glyph& g = glyphs[code];
    if (!face || FT_Activate_Size(size) != 0) return g;  // no font: every glyph is empty
    unsigned unicode = AnsiToUnicode(code);
    FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return g;
    g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_Bitmap& b = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = static_cast<int>(b.width);
    g.rows = static_cast<int>(b.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x)
        g.coverage[static_cast<size_t>(y) * g.width + x] = b.buffer[y * b.pitch + x];
    return g;
  }
};

Font::Font() : impl_(new Impl) {}

Font::~Font() {
  if (impl_->size) {
    FT_Done_Size(impl_->size);
    --State().fonts.sizesInUse;
  }
}

bool Font::Open(const std::string& faceName, int pointSize, int weight, bool italic, int dpi,
                int scale) {
  // The character height in pixels for that point size at the desktop's dots per inch, as
  // Windows's dialog manager asks for it (a negative height: the em, not the cell).
  int pixelHeight = MulDiv(pointSize > 0 ? pointSize : 8, dpi, 72) * scale;
  FaceFile file;
  if (!MatchFace(faceName.empty() ? "MS Shell Dlg" : faceName, pixelHeight, weight, italic, &file))
    return false;
  FT_Face face = OpenFace(file, "DialogBoxParamA");
  if (!face || face->units_per_EM == 0) return false;
  if (FT_New_Size(face, &impl_->size) != 0) return false;
  ++State().fonts.sizesInUse;
  if (FT_Activate_Size(impl_->size) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0)
    return false;
  impl_->face = face;

  // The cell is the font's ascent and descent as Windows measures them.
  int ascentUnits = 0, descentUnits = 0;
  CellUnits(face, &ascentUnits, &descentUnits);
  ascent_ = MulDiv(ascentUnits, pixelHeight, face->units_per_EM);
  height_ = ascent_ + MulDiv(descentUnits, pixelHeight, face->units_per_EM);
  int alphabet = TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  averageWidth_ = (alphabet + 26) / 52;
  return averageWidth_ > 0 && height_ > 0;
}

int Font::TextWidth(const std::string& text) const {
  int width = 0;
  for (unsigned char c : text) width += impl_->Get(c).advance;
  return width;
}

const Font::Glyph& Font::GlyphOf(unsigned char code) const {
  return impl_->Get(code);
}

}  // namespace dialog
}  // namespace layer
