/*
 * Opens a window through the Win32 layer and puts an OpenGL context on it, so that drawing code
 * can run against a real frame buffer. Open fills window, dc and context in that order and stops
 * at the first failure; Close checks each handle, so it also takes down a half-made window.
 * MakeCurrent needs the dc, context and size that Open stored, and can be called again after
 * another context was current.
 */
#include "support/gl_context_window.h"

#include <GL/gl.h>

namespace testing_support {

HFONT ProgramFont(int height, int weight, DWORD underline, DWORD strikeOut, const char* face) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, underline, strikeOut, ANSI_CHARSET,
                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

bool GlContextWindow::Open(const char* className, const char* title, int width, int height) {
  className_ = className;
  width_ = width;
  height_ = height;
  WNDCLASSA wc = {};
  // CS_OWNDC gives the window one device context for its whole life, so the dc kept here stays the
  // one that carries the pixel format.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) return false;
  window = CreateWindowExA(0, className, title, WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (!window) return false;
  ShowWindow(window, SW_SHOW);
  dc = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  int format = dc ? ChoosePixelFormat(dc, &pfd) : 0;
  if (!format || !SetPixelFormat(dc, format, &pfd)) return false;
  context = wglCreateContext(dc);
  return context && MakeCurrent();
}

bool GlContextWindow::MakeCurrent() {
  if (!wglMakeCurrent(dc, context)) return false;
  glViewport(0, 0, width_, height_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width_, 0, height_, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return true;
}

void GlContextWindow::Close() {
  if (context) {
    if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    context = nullptr;
  }
  if (dc) ReleaseDC(window, dc);
  dc = nullptr;
  if (window) DestroyWindow(window);
  window = nullptr;
  // The class goes last: it can't be unregistered while a window of it exists.
  if (className_) UnregisterClassA(className_, GetModuleHandleA(nullptr));
  className_ = nullptr;
}

}  // namespace testing_support
