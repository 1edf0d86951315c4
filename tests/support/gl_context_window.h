// A window of the layer's with an OpenGL context on it, for the tests and benchmarks that draw
// with the layer's GL and font calls without the program's own window, and the program's font.
#pragma once

#include "platform/win32.h"

namespace testing_support {

// The font the program's text asks for, through CreateFontA as text/bitmap_font.cpp calls it:
// "Courier New" of 12 pixels character height by default.
HFONT ProgramFont(int height = -12, int weight = FW_NORMAL, DWORD underline = FALSE,
                  DWORD strikeOut = FALSE, const char* face = "Courier New");

// A shown WS_POPUP window at (0, 0) of a class of its own, with a double-buffered RGBA pixel
// format of 24 colour bits and a context, made current by Open with a projection of one unit a
// pixel, the origin at the bottom left.
struct GlContextWindow {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;

  // Registers `className`, makes the window (`title`, width x height) and its context. False
  // when a step failed; Close takes down what was made.
  bool Open(const char* className, const char* title, int width, int height);
  // Makes the context current and sets the viewport and projection again.
  bool MakeCurrent();
  // Releases the context (when current), deletes it, and destroys the window and its class.
  void Close();

 private:
  const char* className_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace testing_support
