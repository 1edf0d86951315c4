// The OpenGL window, the application's renderer.
#pragma once

#include <string>

#include "app/renderer.h"

// The renderer: one top-level window with its device context and one OpenGL rendering context.
// All of its state lives in WindowState; the object carries nothing but its interface.
class GlWindow : public Renderer {
 public:
  bool Create(std::string title, int x, int y, int width, int height, int bitsPerPixel,
              int mode) override;
  void Destroy() override;
  void Resize(int width, int height) override;
  BOOL Present() override;
  HDC* DeviceContext() override;
  void SetBufferBits(uint8_t alphaBits, uint8_t depthBits, uint8_t stencilBits) override;
};

// The window class registered for the OpenGL window.
#define WINDOW_CLASS_NAME "TalvoRig"
