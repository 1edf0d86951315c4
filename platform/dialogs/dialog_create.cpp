// The dialog manager's first step: a dialog and its controls from a template of the program's
// module (resources.cpp) as windows of the layer's (the dialog a real native window, its controls
// child windows), laid out in dialog units of the template's font at the desktop's scale (the
// font's size, the frame and the picture follow it), then WM_INITDIALOG and the dialog shown
// with its first focus. Plain C++. Leaves out edit and list controls, owner disabling, and a
// template's menu and dialog class.
//
// Says on stderr, whatever the trace says, when no installed font answers for the template's face
// (the dialog then works with its text undrawn): only the user can install one.
#include <strings.h>

#include <cstdio>

#include "core/descriptors.h"
#include "core/trace.h"
#include "dialogs/dialog.h"

namespace layer {
namespace dialog {

const char kDialogClass[] = "#32770";

namespace {

const int kModalFrame = 3;              // DS_MODALFRAME's dialog frame, in pixels at 96 dpi
const DWORD kExDialogModalFrame = 0x1;  // WS_EX_DLGMODALFRAME, which DS_MODALFRAME implies

Kind KindOf(const DialogControl& c, bool* automatic) {
  DWORD type = c.style & 0xF;
  *automatic = false;
  if (strcasecmp(c.className.c_str(), "Button") == 0) {
    switch (type) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return Kind::PushButton;
      case BS_AUTOCHECKBOX:
        *automatic = true;
        return Kind::CheckBox;
      case 0x2:  // BS_CHECKBOX: the dialog procedure checks it
        return Kind::CheckBox;
      case BS_AUTORADIOBUTTON:
        *automatic = true;
        return Kind::RadioButton;
      case 0x4:  // BS_RADIOBUTTON
        return Kind::RadioButton;
      case BS_GROUPBOX:
        return Kind::GroupBox;
    }
    return Kind::Other;
  }
  if (strcasecmp(c.className.c_str(), "Static") == 0)
    return type == SS_BITMAP ? Kind::Picture : type <= 0x2 ? Kind::Text : Kind::Other;
  return Kind::Other;
}

bool RegisterClasses() {
  bool& registered = State().dialogs.classesRegistered;
  if (registered) return true;
  struct {
    const char* name;
    WNDPROC procedure;
  } classes[] = {{kDialogClass, DialogWindowProc},
                 {"Button", ControlWindowProc},
                 {"Static", ControlWindowProc}};
  for (auto& c : classes) {
    if (FindClassAnyInstance(c.name)) continue;
    WNDCLASSA wc{};
    wc.lpfnWndProc = c.procedure;
    wc.lpszClassName = c.name;
    if (!RegisterClassA(&wc)) return false;
  }
  registered = true;
  return true;
}

// Builds the dialog window and its controls from the template; null on failure.
HWND Create(Dialog* d, const DialogTemplate& t, HWND owner) {
  // Where no installed font answers for the template's face the dialog still comes up and works,
  // its text undrawn, in the base units of Windows' system font at the desktop's scale.
  d->dpi = DesktopDpi();
  d->fontRequest = Dialog::FontRequest{t.faceName, t.pointSize, t.weight, t.italic};
  int baseX = Scaled(8, d->dpi), baseY = Scaled(16, d->dpi);
  if (d->font.Open(t.faceName, t.pointSize, t.weight, t.italic, d->dpi)) {
    baseX = d->font.AverageWidth();
    baseY = d->font.Height();
  } else if (int limit = 0; FreeDescriptors(&limit) < kTooFewDescriptors) {
    std::fprintf(stderr,
                 "No font for the dialog's face \"%s\": too few file descriptors are left to open "
                 "one (ulimit -n: %d): its text is not drawn\n",
                 t.faceName.c_str(), limit);
  } else {
    std::fprintf(stderr, "No font for the dialog's face \"%s\": its text is not drawn\n",
                 t.faceName.c_str());
  }
  int frame = (t.style & DS_MODALFRAME) ? kModalFrame : (t.style & WS_BORDER) ? 1 : 0;
  d->frame = Scaled(frame, d->dpi);
  d->clientWidth = MulDiv(t.width, baseX, 4);
  d->clientHeight = MulDiv(t.height, baseY, 8);
  int x = MulDiv(t.x, baseX, 4), y = MulDiv(t.y, baseY, 8);
  // Without an owner the template's position is on the screen; with one, in its client area.
  RECT ownerRect;
  if (owner && GetWindowRect(owner, &ownerRect)) {
    Window* o = FindWindow(owner);
    x += ownerRect.left + o->frameLeft;
    y += ownerRect.top + o->frameTop;
  }
  // The window system draws no frame for a captionless popup, so the native window is the
  // outer rectangle and the dialog frame is painted inside it, around the client area.
  DWORD style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  DWORD exStyle = t.exStyle | ((t.style & DS_MODALFRAME) ? kExDialogModalFrame : 0);
  HWND handle = CreateWindowExA(exStyle, kDialogClass, t.caption.c_str(), style, x, y,
                                d->clientWidth + 2 * d->frame, d->clientHeight + 2 * d->frame,
                                owner, nullptr, d->instance, nullptr);
  if (!handle) return nullptr;
  d->handle = handle;
  FindWindow(handle)->extra = d;
  FindWindow(handle)->inset = d->frame;

  d->controls.resize(t.controls.size());
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const DialogControl& source = t.controls[i];
    Control& c = d->controls[i];
    c.source = source;
    c.kind = KindOf(source, &c.automatic);
    c.rect.left = MulDiv(source.x, baseX, 4);
    c.rect.top = MulDiv(source.y, baseY, 8);
    c.rect.right = c.rect.left + MulDiv(source.width, baseX, 4);
    c.rect.bottom = c.rect.top + MulDiv(source.height, baseY, 8);
    if (c.kind == Kind::Picture) {
      // The picture's bitmap comes from the dialog's own module.
      const Resource* bitmap =
          source.textOrdinal >= 0
              ? FindResource(d->instance, ResourceType::Bitmap, MAKEINTRESOURCE(source.textOrdinal))
              : FindResource(d->instance, ResourceType::Bitmap, source.text.c_str());
      // A missing or unreadable bitmap leaves the picture empty, as on Windows.
      // It is scaled as it is painted (dialog_loop.cpp).
      if (bitmap)
        DecodeBitmap(bitmap->data, bitmap->size, &c.bitmapWidth, &c.bitmapHeight, &c.bitmap);
    }
    // Child positions are relative to the client area, inside the painted frame.
    c.handle = CreateWindowExA(
        source.exStyle, source.className.c_str(), source.text.c_str(), source.style | WS_CHILD,
        c.rect.left, c.rect.top, c.rect.right - c.rect.left,
        c.rect.bottom - c.rect.top, handle,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(source.id)), d->instance, nullptr);
    if (!c.handle) {  // a control of a class the layer does not provide
      Trace("DialogBoxParamA", "control %d of class %s cannot be created", source.id,
            source.className.c_str());
      DestroyWindow(handle);
      return nullptr;
    }
    Window* cw = FindWindow(c.handle);
    cw->id = source.id;
    cw->extra = &c;
    // A dialog has one default push button: creating one sets the earlier ones back to plain
    // push buttons, so the template's last BS_DEFPUSHBUTTON is the default.
    if (IsDefPushButton(c)) {
      for (size_t j = 0; j < i; ++j) {
        Control& earlier = d->controls[j];
        if (!IsDefPushButton(earlier)) continue;
        earlier.source.style = (earlier.source.style & ~0xFu) | BS_PUSHBUTTON;
        Window* ew = FindWindow(earlier.handle);
        ew->style = (ew->style & ~0xFu) | BS_PUSHBUTTON;
      }
    }
  }
  return handle;
}

}  // namespace

Dialog* DialogOf(HWND handle) {
  Window* w = FindWindow(handle);
  if (!w || w->className != kDialogClass) return nullptr;
  return static_cast<Dialog*>(w->extra);
}

bool IsDefPushButton(const Control& c) {
  return c.kind == Kind::PushButton && (c.source.style & 0xF) == BS_DEFPUSHBUTTON;
}

std::unique_ptr<Dialog> CreateModal(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                    DLGPROC dialogProc, LPARAM initParam) {
  const Resource* resource = FindResource(instance, ResourceType::Dialog, templateName);
  if (!resource) {
    if (!IsModule(instance))
      Trace("DialogBoxParamA", "instance %p is no module", static_cast<void*>(instance));
    else if (IS_INTRESOURCE(templateName))
      Trace("DialogBoxParamA", "no dialog template #%u",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(templateName)));
    else
      Trace("DialogBoxParamA", "no dialog template \"%s\"", templateName ? templateName : "");
    return nullptr;
  }
  if (!dialogProc) {
    Trace("DialogBoxParamA", "no dialog procedure");
    return nullptr;
  }
  if (!VideoReady("DialogBoxParamA")) {
    Trace("DialogBoxParamA", "no display");
    return nullptr;
  }
  if (!RegisterClasses()) {
    Trace("DialogBoxParamA", "the dialog and control classes cannot be registered");
    return nullptr;
  }
  PrepareDialogSurfaces();
  if (owner && !FindWindow(owner)) {
    Trace("DialogBoxParamA", "owner %p is no window", static_cast<void*>(owner));
    return nullptr;
  }

  auto d = std::make_unique<Dialog>();
  d->instance = instance;
  d->procedure = dialogProc;
  HWND handle = Create(d.get(), resource->dialog, owner);
  if (!handle) {
    Trace("DialogBoxParamA", "the dialog's windows cannot be created");
    return nullptr;
  }

  // The first visible, enabled tab stop in template order gets the focus.
  int first = Step(d.get(), -1, 1, 0, static_cast<int>(d->controls.size()), IsTabStop);
  HWND firstHandle = first >= 0 ? d->controls[first].handle : nullptr;
  INT_PTR focusIt =
      dialogProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstHandle), initParam);
  if (DialogOf(handle) != d.get()) {
    Trace("DialogBoxParamA", "the dialog procedure destroyed its dialog in WM_INITDIALOG");
    return nullptr;
  }
  if (d->ended) return d;  // EndDialog in WM_INITDIALOG: the dialog never shows

  // Shown whatever the template's visible style says.
  ShowWindow(handle, SW_SHOW);
  SetForegroundWindow(handle);
  if (focusIt && first >= 0) {
    SetFocus(firstHandle);
    SetFocusTo(d.get(), first, false);
  } else if (d->focus < 0) {
    SetFocus(handle);
  }
  return d;
}

}  // namespace dialog
}  // namespace layer
