// Font objects: CreateFontA, SelectObject and DeleteObject, the records the glyph lists
// (freetype_glyphs.cpp) rasterise. Plain C++. Leaves out other GDI objects; escapement,
// orientation and pitch-and-family are recorded nowhere, as nothing draws with them.
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

FontObject* FindFont(HGDIOBJ handle, bool evenDeleted) {
  auto it = State().fonts.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == State().fonts.objects.end()) return nullptr;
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
    State().fonts.objects.erase(reinterpret_cast<uintptr_t>(handle));
}

// A device context with no font selected uses Windows's default system font: a bold face of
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

}  // namespace

const FontObject* SelectedFont(const DeviceContext* dc) {
  return dc->font ? FindFont(dc->font, true) : &SystemFont();
}

}  // namespace layer

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  (void)escapement, (void)orientation, (void)outPrecision, (void)clipPrecision,
      (void)pitchAndFamily;
  if (weight < 0 || weight > 1000) {
    layer::Trace("CreateFontA", "weight %d is outside 0..1000", weight);
    return nullptr;
  }
  layer::FontObject font;
  font.height = height;
  font.width = std::abs(width);
  font.weight = weight;
  font.italic = italic != 0;
  font.underline = underline != 0;
  font.strikeOut = strikeOut != 0;
  font.charSet = charSet;
  font.quality = quality;
  // Face names are at most 31 characters on Windows; a longer one is cut there.
  if (faceName) font.faceName.assign(faceName, strnlen(faceName, 31));
  auto& table = layer::State().fonts;
  uintptr_t key = table.nextHandle;
  table.nextHandle += 8;
  table.objects[key] = font;
  return reinterpret_cast<HFONT>(key);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  layer::DeviceContext* context = layer::FindDeviceContext(dc);
  if (!context || !layer::FindFont(object, false)) {
    layer::Trace("SelectObject", "%s", !context ? "no such device context" : "no such font object");
    return nullptr;
  }
  HGDIOBJ previous = context->font;
  context->font = object;
  if (previous && previous != object) layer::ForgetIfUnused(previous);
  return previous;
}

// Deleting a font that a device context still has selected succeeds; the context keeps drawing
// with it until another font is selected, and the handle is dead for every other use.
BOOL DeleteObject(HGDIOBJ object) {
  layer::FontObject* font = layer::FindFont(object, false);
  if (!font) {
    layer::Trace("DeleteObject", "%p is no font object", object);
    return FALSE;
  }
  font->deleted = true;
  layer::ForgetIfUnused(object);
  return TRUE;
}
