// The components the application creates by default: the OpenGL window and the bitmap font.
#include "text/bitmap_font.h"
#include "window/gl_window.h"

Renderer* CreateDefaultRenderer() {
  return new GlWindow;
}
Font* CreateDefaultFont() {
  return new BitmapFont;
}
