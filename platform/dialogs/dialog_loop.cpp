// The dialog manager's second step: the modal loop, which takes the thread's messages, gives key
// messages to the dialog's keyboard rules (dialog_input.cpp) before dispatching the rest, repaints
// when idle, and ends on EndDialog or a quit request, which it leaves queued for the caller. Also
// the dialog's picture on screen (dialog_paint.cpp's pixels, presented by sdl_surface.cpp). Plain
// C++, on the layer's message queue. Leaves out WM_ENTERIDLE and the loops of modeless dialogs.
#include <algorithm>
#include <memory>

#include "dialogs/dialog.h"

namespace layer {
namespace dialog {
namespace {

// Waits for the next native event, or briefly, so that an idle dialog costs no processor time.
void Idle(const Dialog* d) {
  Window* w = FindWindow(d->handle);
  WaitForNativeInput(w ? w->native : nullptr, 10);
}

// The font the dialog is painted with at a buffer scale.
const Font& FontAt(Dialog* d, int scale) {
  if (scale <= 1) return d->font;
  if (d->scaledFontScale != scale) {
    const Dialog::FontRequest& f = d->fontRequest;
    d->scaledFont = std::make_unique<Font>();
    d->scaledFont->Open(f.faceName, f.pointSize, f.weight, f.italic, d->dpi, scale);
    d->scaledFontScale = scale;
  }
  return *d->scaledFont;
}

// A picture control's bitmap at the dots per inch it is painted at.
void ScalePictures(Dialog* d, int dpi) {
  for (Control& c : d->controls) {
    if (c.kind != Kind::Picture || c.pictureDpi == dpi) continue;
    ScalePicture(c.bitmapWidth, c.bitmapHeight, c.bitmap, dpi, &c.pictureWidth, &c.pictureHeight,
                 &c.picture);
    c.pictureDpi = dpi;
  }
}

}  // namespace

void Repaint(Dialog* d) {
  d->dirty = false;
  Window* w = FindWindow(d->handle);
  int width = 0, height = 0;
  if (!w || !SurfaceSize(w, &width, &height)) return;
  // Where the window system scales windows, the buffer has more pixels than the window has
  // units: as many times more as its scale, a whole number.
  int scale = w->width > 0 ? std::max(1, (width + w->width / 2) / w->width) : 1;
  Canvas canvas(width, height);
  Scene scene;
  scene.scale = scale;
  scene.dpi = d->dpi * scale;
  ScalePictures(d, scene.dpi);
  scene.frame = d->frame;
  scene.clientWidth = d->clientWidth;
  scene.clientHeight = d->clientHeight;
  scene.focus = d->focus;
  scene.defaultButton = DefaultButton(d);
  Paint(&canvas, FontAt(d, scale), d->controls, scene);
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
