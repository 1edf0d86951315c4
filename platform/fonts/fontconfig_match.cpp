// The font mapper (layer::MatchFace): picks the installed face closest to a font request, as
// Windows's mapper does: the face itself where it is installed, else a face drawn to its widths,
// else fontconfig's aliases and best-match rules. Leaves out character-set and pitch-and-family
// preferences; the program asks for ANSI text in a named face only.
//
// The mapper matches in a configuration of its own, never in fontconfig's current one: that one is
// the process's, shared with every other library that draws text (on Wayland, the window frame's
// toolkit), and is neither initialised nor finalised here. Once the glyphs are built the private
// configuration is destroyed, and with it the mapper's hold on fontconfig's cache files, which
// fontconfig unmaps when no configuration holds them any more.
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cctype>

#include "process/layer.h"

namespace layer {
namespace {

std::map<FaceRequest, FaceFile>& Cache() {
  return State().fonts.matches;
}

// Faces a layout made for them needs, and the free face of the same widths that stands in for
// each where it is missing. Text laid out for Verdana (the start-up dialog's template) fits only a
// face as wide: DejaVu Sans (Bitstream Vera's widths, drawn for the screen as Verdana was). The
// first sans-serif face fontconfig ranks (Noto Sans where it is installed) is narrower in some
// letters and wider in others, and clips labels.
struct StandIn {
  const char* face;  // lower case
  const char* sameWidths;
};
const StandIn kStandIns[] = {{"verdana", "DejaVu Sans"}};

const char* StandInFor(const std::string& lowerName) {
  for (const StandIn& s : kStandIns)
    if (lowerName == s.face) return s.sameWidths;
  return nullptr;
}

// fontconfig's best match for `family` with the request's size, weight and slant; null when none.
FcPattern* BestMatch(FcConfig* config, const char* family, int pixelHeight, int weight,
                     bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  // An empty name leaves the family to fontconfig's default, as the mapper falls back to its
  // default face.
  if (*family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (pixelHeight > 0) FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelHeight);
  // FW_* weights are the OpenType weight scale (400 normal, 700 bold); 0 means any weight.
  if (weight > 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The glyphs are rasterised from outlines at any size.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult outcome = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &outcome);
  FcPatternDestroy(pattern);
  return match;
}

// True when a match is of that family itself, not a substitute for it.
bool IsFamily(FcPattern* match, const char* family) {
  FcChar8* found = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &found) == FcResultMatch; ++i)
    if (found && strcasecmp(reinterpret_cast<const char*>(found), family) == 0) return true;
  return false;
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
  FontsPart& fonts = State().fonts;
  if (!fonts.matcher) fonts.matcher = FcInitLoadConfigAndFonts();
  if (!fonts.matcher) return false;

  FcPattern* match = BestMatch(fonts.matcher, faceName.c_str(), pixelHeight, weight, italic);
  if (!match) return false;
  const char* standIn = StandInFor(request.name);
  if (standIn && !IsFamily(match, faceName.c_str())) {
    FcPattern* same = BestMatch(fonts.matcher, standIn, pixelHeight, weight, italic);
    if (same && IsFamily(same, standIn)) {
      FcPatternDestroy(match);
      match = same;
    } else if (same) {
      FcPatternDestroy(same);
    }
  }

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

void ReleaseMatcher() {
  FontsPart& fonts = State().fonts;
  if (!fonts.matcher) return;
  FcConfigDestroy(fonts.matcher);
  fonts.matcher = nullptr;
}

}  // namespace layer
