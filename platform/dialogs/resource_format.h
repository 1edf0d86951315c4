// A module's resources in Windows' compiled form: the compiled resource files (.res) that the
// build makes from the scripts in resources/ and links into the program's executable, as the
// Windows build links them into the .exe; the dialog templates in them, and their bitmaps.
// Included by dialogs.h; read by the dialog manager.
//
// A compiled resource file is a row of entries, each a header and then the data, both starting on
// a four-byte boundary. A header is: DWORD data size, DWORD header size, the type and the name
// (each either 0xFFFF and a WORD number, or a zero-terminated UTF-16 string, then padding to four
// bytes), DWORD data version, WORD memory flags, WORD language, DWORD version, DWORD
// characteristics. The first entry is an empty one (type and name 0, 32 bytes) that marks the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32.h"

namespace layer {

// The files the build embeds: the compiled resource files, one per script of resources/.
struct EmbeddedFile {
  const char* name;  // "mode_dialog.res"
  const unsigned char* data;
  size_t size;
};
struct ModuleResources {
  const EmbeddedFile* files;
  size_t count;
};
// The resources of the program's module: defined by the executable, in the source that
// resources/embed.cmake generates and the build links into the program (and into the test and
// benchmark programs made of its code), never by the layer's library. The layer declares it weak
// (resources.cpp): an executable that defines none is a module without resources.
extern const ModuleResources kModuleResources;

// One control of a dialog template; positions and sizes in dialog units.
struct DialogControl {
  std::string className;  // "Button", "Static" for the predefined classes' numbers, else as given
  std::string text;       // a text given as a number reads "#103"
  int textOrdinal = -1;   // the text given as a number (a picture's bitmap id), else -1
  int id = 0;
  DWORD style = 0;  // as compiled: the statement's default style combined with the given one
  DWORD exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, width = 0, height = 0;  // dialog units; the size is the client area's
  std::string menu;                         // empty, "#7", or a name
  std::string className;                    // empty for the dialog class
  std::string caption;
  int pointSize = 0;  // with DS_SETFONT; 0 without
  std::string faceName;
  int weight = 0;
  bool italic = false;
  std::vector<DialogControl> controls;  // in template order
};

// The resource types the layer reads, by their numbers in the compiled form.
enum class ResourceType { Bitmap = 2, Dialog = 5, GroupIcon = 14 };
struct Resource {
  ResourceType type = ResourceType::Bitmap;
  int ordinal = -1;  // the numeric id, or -1 for a resource named by a string
  std::string name;  // the string name (upper case, as compiled), when not numeric
  const unsigned char* data =
      nullptr;  // the entry's data: for a bitmap, the DIB without file header
  size_t size = 0;
  DialogTemplate dialog;  // a dialog's template, read from the data
};

// Reads the entries of bitmap and dialog type from a compiled resource file (entries of other
// types are passed over), and each dialog's template: the extended form (DLGTEMPLATEEX and
// DLGITEMTEMPLATEEX) or the plain one (DLGTEMPLATE and DLGITEMTEMPLATE), its items each from a
// four-byte boundary counted from the template's start. The entries found are added to
// `resources` and point into `data`. False, adding nothing, for data that is not a compiled
// resource file, an entry cut short or whose header size is not a multiple of four, or a dialog
// template cut short or of an unknown version; the reason goes to the layer's trace, after
// `fileName`.
bool ReadResourceFile(const char* fileName, const unsigned char* data, size_t size,
                      std::vector<Resource>* resources);

// The resource of that type named MAKEINTRESOURCE(id), "#id" or by string (any case), from the
// resource files of `module`; null when the module has none, or `module` is no module.
const Resource* FindResource(HMODULE module, ResourceType type, LPCSTR name);

// Decodes a bitmap resource (a DIB: BITMAPINFOHEADER or a later one, colour table, pixels) into
// top-down 0xAARRGGBB pixels with SDL's BMP loader (sdl_bitmap.cpp). False for one it refuses.
bool DecodeBitmap(const unsigned char* data, size_t size, int* width, int* height,
                  std::vector<uint32_t>* pixels);

}  // namespace layer
