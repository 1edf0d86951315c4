// The renderer interface the application owns (window/gl_window.h is the one renderer): the
// window with its device context and OpenGL context, and the display modes it is created in.
#pragma once

#include <cstdint>
#include <string>

#include "win32.h"

// Display modes for Renderer::Create.
enum { MODE_FULLSCREEN = 0, MODE_WINDOWED = 1, MODE_ASK = 2 };

// The renderer owns the window and the OpenGL rendering context. Operations are in this order on
// purpose: it is the interface's slot order.
class Renderer {
 public:
  // True once the window, device context and rendering context all exist.
  virtual bool Create(std::string title, int x, int y, int width, int height, int bitsPerPixel,
                      int mode) = 0;
  virtual void Destroy() = 0;
  virtual void Resize(int width, int height) = 0;
  // Windows's result of the buffer swap (SwapBuffers).
  virtual BOOL Present() = 0;
  // The address of the device-context handle the renderer holds, so that a caller reads the
  // handle current at the time of reading.
  virtual HDC* DeviceContext() = 0;
  // Recorded only; takes effect at the next Create.
  virtual void SetBufferBits(uint8_t alphaBits, uint8_t depthBits, uint8_t stencilBits) = 0;

  virtual ~Renderer() = default;
};
