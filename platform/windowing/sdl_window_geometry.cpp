// A window's rectangles and sizes on SDL2: GetWindowRect, GetClientRect, SetWindowPos,
// GetSystemMetrics (the screen and the maximum tracking size), WM_SIZE as the native window's
// size changes, and the client fitted to the frame once the window manager gives it. A window with
// a caption or a sizing frame stays within the maximum tracking size: its client is never larger
// than the screen. Leaves out the Z order (the window manager's), WM_GETMINMAXINFO, WM_MOVE and
// a user's resize, which is left to the manager.
#include <SDL.h>

#include <algorithm>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

// A window with a caption or a sizing frame (not a plain popup) is limited to the maximum
// tracking size; a popup, a fullscreen window among them, is not.
bool Tracked(const Window& w) {
  if (w.style & WS_CHILD) return false;
  return !(w.style & WS_POPUP) || (w.style & WS_CAPTION) == WS_CAPTION || (w.style & WS_THICKFRAME);
}

// The primary screen's size in pixels; false while SDL's video does not run.
bool ScreenSize(int* width, int* height) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  if (EmulatedScreenSize(width, height)) return true;  // an emulated mode is on
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

// Screen position of a window's client area.
void ClientOrigin(Window* w, int* x, int* y) {
  if (w->native) {
    SDL_GetWindowPosition(w->native, x, y);
    *x += w->inset;
    *y += w->inset;
    return;
  }
  Window* parent = FindWindow(w->parent);
  int px = 0, py = 0;
  if (parent) ClientOrigin(parent, &px, &py);
  *x = px + w->x;
  *y = py + w->y;
}

}  // namespace

// The client size for an outer size: less the frame, and for a tracked window within the maximum
// tracking size (the screen plus the frame), so that the client is never larger than the screen.
void ClientFor(const Window& w, int outerWidth, int outerHeight, int* width, int* height) {
  *width = outerWidth - w.frameLeft - w.frameRight;
  *height = outerHeight - w.frameTop - w.frameBottom;
  int screenWidth, screenHeight;
  if (Tracked(w) && ScreenSize(&screenWidth, &screenHeight)) {
    if (*width > screenWidth) *width = screenWidth;
    if (*height > screenHeight) *height = screenHeight;
  }
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}

void ReportSize(const char* call, Window* w, bool send, bool minimized) {
  if (!w || !w->native) return;
  Uint32 flags = SDL_GetWindowFlags(w->native);
  int width = 0, height = 0, type = SIZE_MINIMIZED;
  if (!minimized && !(flags & SDL_WINDOW_MINIMIZED)) {
    // The fullscreen window of an emulated mode has the mode's size, whatever covers the output.
    if (!EmulatedClientSize(w, &width, &height)) {
      // In the window's units: a dialog's buffer may have more pixels (Wayland's output scale).
      SDL_GetWindowSize(w->native, &width, &height);
      KeepWithinGlLimit(call, w, &width, &height);
    }
    type = (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  }
  if (width == w->sizeWidth && height == w->sizeHeight && type == w->sizeType) return;
  w->sizeWidth = width;
  w->sizeHeight = height;
  w->sizeType = type;
  SendOrPost(w->handle, WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(width, height), !send);
}

void FitToFrame(Window* w) {
  if (!w || !w->native) return;
  int width, height;
  ClientFor(*w, w->width, w->height, &width, &height);
  int frameWidth = w->frameLeft + w->frameRight, frameHeight = w->frameTop + w->frameBottom;
  if (frameWidth || frameHeight) {
    State().windows.frameWidth = frameWidth;
    State().windows.frameHeight = frameHeight;
  }
  int nowWidth, nowHeight;
  SDL_GetWindowSize(w->native, &nowWidth, &nowHeight);
  if (nowWidth != width || nowHeight != height) SDL_SetWindowSize(w->native, width, height);
}

}  // namespace layer

using layer::State;

BOOL GetWindowRect(HWND window, RECT* rect) {
  layer::Window* w = layer::FindWindow(window);
  if (!w || !rect) {
    layer::Trace("GetWindowRect", "%s", !w ? "no such window" : "no rectangle to fill");
    return FALSE;
  }
  int x = 0, y = 0;
  layer::ClientOrigin(w, &x, &y);
  if (w->native) {
    int width, height;
    if (!EmulatedClientSize(w, &width, &height)) SDL_GetWindowSize(w->native, &width, &height);
    x -= w->inset;  // the native window's own corner
    y -= w->inset;
    rect->left = x - w->frameLeft;
    rect->top = y - w->frameTop;
    rect->right = x + width + w->frameRight;
    rect->bottom = y + height + w->frameBottom;
  } else {
    rect->left = x;
    rect->top = y;
    rect->right = x + w->width;
    rect->bottom = y + w->height;
  }
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  layer::Window* w = layer::FindWindow(window);
  if (!w || !rect) {
    layer::Trace("GetClientRect", "%s", !w ? "no such window" : "no rectangle to fill");
    return FALSE;
  }
  int width = w->width, height = w->height;
  if (w->native && !layer::EmulatedClientSize(w, &width, &height))
    SDL_GetWindowSize(w->native, &width, &height);
  *rect = RECT{0, 0, std::max(0, width - 2 * w->inset), std::max(0, height - 2 * w->inset)};
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  (void)insertAfter;  // the Z order is the window manager's
  layer::Window* w = layer::FindWindow(window);
  if (!w) {
    layer::Trace("SetWindowPos", "%p is no window", static_cast<void*>(window));
    return FALSE;
  }
  if (!(flags & SWP_NOMOVE)) {
    w->x = x;
    w->y = y;
    if (w->native) SDL_SetWindowPosition(w->native, x + w->frameLeft, y + w->frameTop);
  }
  if (!(flags & SWP_NOSIZE)) {
    w->width = cx;
    w->height = cy;
    if (w->native) {
      int cw, ch;
      layer::ClientFor(*w, cx, cy, &cw, &ch);
      SDL_SetWindowSize(w->native, cw, ch);
      if (w->visible) layer::KeepFixedSize(w->native);
      layer::ReportSize("SetWindowPos", w, true);
    }
  }
  return TRUE;
}

int GetSystemMetrics(int index) {
  int width, height;
  auto screen = [&] {
    return layer::VideoReady("GetSystemMetrics") && layer::ScreenSize(&width, &height);
  };
  switch (index) {
    case SM_CXSCREEN:
      return screen() ? width : 0;
    case SM_CYSCREEN:
      return screen() ? height : 0;
    // The screen plus a window's frame: the last frame a manager gave, none before.
    case SM_CXMAXTRACK:
      return screen() ? width + State().windows.frameWidth : 0;
    case SM_CYMAXTRACK:
      return screen() ? height + State().windows.frameHeight : 0;
  }
  return 0;
}
