// The OpenGL window's window procedure: client sizes recorded for the main loop, the close button
// and Escape made a quit request, the screen saver kept off, digits and arrows applied to the
// control points.
#include "window/window_proc.h"

#include "demo/control_points.h"
#include "window/window_state.h"

namespace {

void OnKeyDown(WPARAM key) {
  switch (key) {
    case VK_ESCAPE:
      PostQuitMessage(0);
      return;
    case VK_LEFT:
      MoveSelectedPoint(-1.0f, 0.0f);
      return;
    case VK_UP:
      MoveSelectedPoint(0.0f, 1.0f);
      return;
    case VK_RIGHT:
      MoveSelectedPoint(1.0f, 0.0f);
      return;
    case VK_DOWN:
      MoveSelectedPoint(0.0f, -1.0f);
      return;
  }
  // Only the main keyboard's digits select; the keypad's have codes of their own.
  if (key >= '0' && key <= '9') SelectPoint(static_cast<int>(key - '0'));
}

}  // namespace

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The flag stays set for good: from now on the main loop re-applies the size every pass.
      WindowState.resized = true;
      WindowState.width = LOWORD(lParam);
      WindowState.height = HIWORD(lParam);
      return 0;
    case WM_CLOSE:
      // The window itself is left for the shutdown to destroy.
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
      // Never passed on, whatever the key.
      OnKeyDown(wParam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are the system's own, so they are masked off before
      // comparing; otherwise a screen-saver command carrying them would reach default processing
      // and start the saver while the window is in front.
      switch (wParam & 0xFFF0) {
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
