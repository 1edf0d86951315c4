// The dialog manager's second step: the modal loop, which takes the thread's messages, gives key
// messages to the dialog's keyboard rules (dialog_input.cpp) before dispatching the rest, repaints
// when idle, and ends on EndDialog or a quit request, which it leaves queued for the caller. Also
// the dialog's picture on screen (dialog_paint.cpp's pixels, presented by sdl_surface.cpp). Plain
// C++, on the layer's message queue. Leaves out WM_ENTERIDLE and the loops of modeless dialogs.
#include "dialogs/dialog.h"

namespace layer {
namespace dialog {
namespace {

// Waits for the next native event, or briefly, so that an idle dialog costs no processor time.
void Idle(const Dialog* d) {
  Window* w = FindWindow(d->handle);
  WaitForNativeInput(w ? w->native : nullptr, 10);
}

}  // namespace

void Repaint(Dialog* d) {
  d->dirty = false;
  Window* w = FindWindow(d->handle);
  int width = 0, height = 0;
  if (!w || !SurfaceSize(w, &width, &height)) return;
  Canvas canvas(width, height);
  Scene scene;
  scene.frame = d->frame;
  scene.clientWidth = d->clientWidth;
  scene.clientHeight = d->clientHeight;
  scene.focus = d->focus;
  scene.defaultButton = DefaultButton(d);
  Paint(&canvas, d->font, d->controls, scene);
  PresentPixels(w, canvas.Pixels().data(), canvas.Width(), canvas.Height());
}

// The modal loop until EndDialog or a quit request, then the dialog destroyed. The dialog's
// result, 0 after a quit request.
INT_PTR RunModal(std::unique_ptr<Dialog> d) {
  HWND handle = d->handle;
  bool quit = false;
  int quitCode = 0;
  // EndDialog only sets a flag, seen before the next message is taken.
  while (!d->ended && DialogOf(handle) == d.get()) {
    MSG msg;
    if (!TakeMessage("DialogBoxParamA", &msg, nullptr, 0, 0, PM_REMOVE)) {
      if (d->dirty) Repaint(d.get());
      Idle(d.get());
      continue;
    }
    if (msg.message == WM_QUIT) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (DialogKey(d.get(), msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  INT_PTR result = d->ended ? d->result : 0;  // after a quit request: 0, which says nothing
  if (DialogOf(handle) == d.get()) DestroyWindow(handle);
  // The quit request met by the loop is the caller's: it stays queued for the caller's loop.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

}  // namespace dialog
}  // namespace layer
