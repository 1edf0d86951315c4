// The bitmap font: its 256 glyph lists built from a system TrueType font through the renderer's
// device context, and text drawn with them at fractions of the viewport.
#include "text/bitmap_font.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "win32.h"

namespace {

enum { LIST_COUNT = 256, FILLED_LISTS = 255, TEXT_BUFFER = 512 };

}  // namespace

bool BitmapFont::Create(std::string faceName, int height, int kindFlags, int styleFlags) {
  // Bold wins over normal; neither asks for any weight.
  int weight = FW_DONTCARE;
  if (styleFlags & FONT_BOLD)
    weight = FW_BOLD;
  else if (styleFlags & FONT_NORMAL)
    weight = FW_NORMAL;
  DWORD italic = (styleFlags & FONT_ITALIC) ? TRUE : FALSE;
  DWORD underline = (styleFlags & FONT_UNDERLINE) ? TRUE : FALSE;
  DWORD strikeOut = (styleFlags & FONT_STRIKEOUT) ? TRUE : FALSE;

  if (kindFlags & FONT_BITMAP) {
    listBase = glGenLists(LIST_COUNT);

    // A negative height asks for the character height in pixels rather than the cell height.
    HFONT font = CreateFontA(-height, 0, 0, 0, weight, italic, underline, strikeOut, ANSI_CHARSET,
                             OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, faceName.c_str());

    // Without a renderer (no window was asked for) there is no device context to build from.
    Renderer* renderer = Application::Instance()->GetRenderer();
    HDC* deviceContext = renderer ? renderer->DeviceContext() : nullptr;
    HDC dc = deviceContext ? *deviceContext : nullptr;
    if (dc) {
      SelectObject(dc, font);
      // Code 255 stays an empty list: a text holding it draws nothing there and does not advance.
      // With no context current, glGenLists gave 0 and there are no lists to fill.
      if (listBase != 0) wglUseFontBitmapsA(dc, 0, FILLED_LISTS, listBase);
    }

    // The lists hold their own copies of the glyphs. The previously selected font of the device
    // context is not restored.
    if (font) DeleteObject(font);
  }
  return true;
}

void BitmapFont::Print(float x, float y, const char* format, ...) {
  char text[TEXT_BUFFER];
  text[0] = '\0';
  if (format) {
    va_list values;
    va_start(values, format);
    // A longer text is cut at 511 characters.
    if (vsnprintf(text, sizeof text, format, values) < 0) text[0] = '\0';
    va_end(values);
  }

  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);

  // The raster position takes the current colour, so the colour comes first.
  glColor3f(red, green, blue);
  // The caller's modelview applies: with the identity, (x, y) are fractions of the viewport.
  glRasterPos2f(x, y);

  // Before Create there are no lists of this font: with a base of 0 the byte values would name
  // lists that belong to someone else (another font's glyphs among them), so nothing is called.
  if (listBase != 0) {
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
  }

  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void BitmapFont::Destroy() {
  // Deleting from base 0 would delete lists that are not this font's.
  if (listBase == 0) return;
  glDeleteLists(listBase, LIST_COUNT);
  listBase = 0;
}
