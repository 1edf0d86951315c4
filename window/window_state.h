// The OpenGL window's process-wide state record, WindowState.
#pragma once

#include <cstdint>

#include "app/renderer.h"
#include "win32.h"

// The OpenGL window's state, one record for the whole process, shared by window creation and
// shutdown, the window procedure, the display-mode dialog and the main loop.
struct WindowStateRecord {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HDC deviceContext = nullptr;
  HGLRC renderContext = nullptr;
  int pixelFormat = 0;
  PIXELFORMATDESCRIPTOR pixelFormatDescriptor = {};
  uint16_t alphaBits = 0;  // only the low byte is used
  uint8_t depthBits = 0;
  uint8_t stencilBits = 0;
  int mode = MODE_ASK;
  int x = 0, y = 0;
  // The requested size until the first size message, the client size after it.
  int width = 0, height = 0;
  int bitsPerPixel = 0;
  // Set by the first size message and never cleared.
  bool resized = false;
};

extern WindowStateRecord WindowState;
