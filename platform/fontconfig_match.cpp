// The font mapper (layer::MatchFace): picks the installed face closest to a font request, as the
// platform's mapper does, using fontconfig's aliases and best-match rules. Leaves out character-set
// and pitch-and-family preferences; the program asks for ANSI text in a named face only.
#include <fontconfig/fontconfig.h>

#include <cctype>

#include "layer.h"

namespace layer {
namespace {

std::map<FaceRequest, FaceFile>& Cache() {
  return State().fonts.matches;
}

}  // namespace

bool MatchFace(const std::string& faceName, int pixelHeight, int weight, bool italic,
               FaceFile* result) {
  if (!result) return false;
  FaceRequest request{faceName, pixelHeight, weight, italic};
  for (char& c : request.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto cached = Cache().find(request);
  if (cached != Cache().end()) {
    *result = cached->second;
    return true;
  }
  if (!FcInit()) return false;

  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  // An empty name leaves the family to fontconfig's default, as the mapper falls back to its
  // default face.
  if (!faceName.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
  if (pixelHeight > 0) FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelHeight);
  // FW_* weights are the OpenType weight scale (400 normal, 700 bold); 0 means any weight.
  if (weight > 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The glyphs are rasterised from outlines at any size.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  FcResult outcome = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &outcome);
  FcPatternDestroy(pattern);
  if (!match) return false;

  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    FaceFile face;
    face.path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) face.index = index;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      face.family = reinterpret_cast<const char*>(family);
    Cache()[request] = face;
    *result = face;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace layer
