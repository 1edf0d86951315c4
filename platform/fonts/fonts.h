// The fonts folder's part of the layer: font objects, the font mapper's answers, FreeType's faces,
// Windows-1252, and the part of the state record the font files keep (FontsPart, State().fonts).
// Stands on core/ alone: FreeType's handles appear as opaque pointers.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>

#include "win32.h"

struct FT_FaceRec_;  // FreeType's FT_Face
struct FT_LibraryRec_;
struct _FcConfig;  // fontconfig's FcConfig

namespace layer {

struct DeviceContext;  // windowing/windowing.h

// ---- Windows-1252, the ANSI code page (cp1252.cpp) ----
// The character a code stands for; 0 for the five undefined codes, for 0 and past 0xFF.
uint32_t AnsiToUnicode(unsigned code);
// The code of a character; '?' when the code page has none.
int UnicodeToAnsi(uint32_t character);
// ANSI text as UTF-8, undefined codes as '?'.
std::string Utf8FromAnsi(const char* text);
// The code of the first character of UTF-8 text, '?' when it has none.
int AnsiFromUtf8(const char* text);

// ---- font objects (gdi_fonts.cpp) ----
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
// The font selected into a device context: its object, even deleted, or the system font.
const FontObject* SelectedFont(const DeviceContext* dc);

// ---- the font mapper (*_match.cpp), shared by the glyph lists and the dialog ----
struct FaceFile {
  std::string path;    // font file
  int index = 0;       // face index within the file
  std::string family;  // the family the mapper matched
};
// The installed face closest to the request, as Windows's font mapper picks one: by face
// name, pixel height, weight (FW_*; 0 any) and italic. Fails only when no font is installed.
bool MatchFace(const std::string& faceName, int pixelHeight, int weight, bool italic,
               FaceFile* result);

// ---- FreeType (freetype_faces.cpp): one library and one open face per file and index ----
// The face, opened on first use with its Unicode character map and kept; null when it cannot be
// opened. Users give it sizes of their own (FT_New_Size, FT_Activate_Size).
FT_FaceRec_* OpenFace(const FaceFile& file, const char* call);
// The face's character cell, ascent and descent in font units, as Windows measures it:
// the OS/2 "win" metrics where the face has them, else its ascender and descender.
void CellUnits(FT_FaceRec_* face, int* ascent, int* descent);
// Closes every face and the library (the teardown's).
void ReleaseFaces();
// What only matching and rasterising need, given back once a font's glyphs are built: the faces
// and the library when no dialog font still draws from them (sizesInUse), and fontconfig's
// configuration of its own and its caches. Each is found again when a font is asked for later; the
// mapper's answers are kept.
void ReleaseFontMachinery();
// The mapper's own fontconfig configuration destroyed, and with it its hold on fontconfig's cache
// files (fontconfig_match.cpp); loaded again on the next request the mapper has no answer for.
// fontconfig's current configuration, the process's, is never touched.
void ReleaseMatcher();

struct FaceRequest {
  std::string name;  // lower-cased: face names are matched without regard to case
  int pixelHeight;
  int weight;
  bool italic;
  bool operator<(const FaceRequest& other) const;
};

// ---- the fonts' part of the state record ----

// State().fonts: gdi_fonts.cpp, fontconfig_match.cpp, freetype_faces.cpp
struct FontsPart {
  std::map<uintptr_t, FontObject> objects;
  uintptr_t nextHandle = 0x6F000000;
  // The mapper's matching costs about a millisecond; the dialog manager asks for the same face
  // for every control it draws, so answers are kept.
  std::map<FaceRequest, FaceFile> matches;
  FT_LibraryRec_* library = nullptr;
  bool libraryTried = false;
  // Open faces, one per font file and index: the program builds its lists once, the
  // benchmarks and tests many times.
  std::map<std::pair<std::string, int>, FT_FaceRec_*> faces;
  int sizesInUse = 0;  // sizes of the faces that dialog fonts hold
  // The mapper's own fontconfig configuration, from the first request it has no answer for
  // until the glyphs are built (ReleaseMatcher).
  _FcConfig* matcher = nullptr;
};

}  // namespace layer
