// The layer's one FreeType library and its open faces, shared by the glyph lists and the dialog's
// font, each of which gives a face sizes of its own; and Windows's character-cell rule. On
// FreeType. Leaves out bitmap-only faces' metrics: the mapper offers scalable faces only.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "core/trace.h"
#include "process/layer.h"

namespace layer {

FT_Face OpenFace(const FaceFile& file, const char* call) {
  FontsPart& fonts = State().fonts;
  auto key = std::make_pair(file.path, file.index);
  auto it = fonts.faces.find(key);
  if (it != fonts.faces.end()) return it->second;
  if (!fonts.libraryTried) {
    fonts.libraryTried = true;
    if (FT_Init_FreeType(&fonts.library) != 0) {
      fonts.library = nullptr;
      Trace(call, "FreeType cannot be started");
    }
  }
  FT_Face face = nullptr;
  if (!fonts.library || FT_New_Face(fonts.library, file.path.c_str(), file.index, &face) != 0) {
    Trace(call, "FreeType cannot open face %d of %s", file.index, file.path.c_str());
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  fonts.faces[key] = face;
  return face;
}

void CellUnits(FT_Face face, int* ascent, int* descent) {
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
}

void ReleaseFaces() {
  FontsPart& fonts = State().fonts;
  for (auto& entry : fonts.faces) FT_Done_Face(entry.second);
  fonts.faces.clear();
  if (fonts.library) FT_Done_FreeType(fonts.library);
  fonts.library = nullptr;
  fonts.libraryTried = false;
}

void ReleaseFontMachinery() {
  if (State().fonts.sizesInUse == 0) ReleaseFaces();
  ReleaseMatcher();
}

}  // namespace layer
