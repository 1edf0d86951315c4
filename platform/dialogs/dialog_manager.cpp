// The dialog manager: DialogBoxParamA, EndDialog, GetDlgItem, CheckRadioButton, CheckDlgButton
// and IsDlgButtonChecked, over the layer's windows (a real native window whose pixels
// sdl_surface.cpp presents, controls as child windows) and its message queue. Plain C++. Modal
// dialogs from templates only: CreateDialog, owner disabling, mnemonics, edit and list controls are
// left out.
#include <strings.h>

#include <cstdio>

#include "dialogs/dialog.h"
#include "core/trace.h"

namespace layer {
namespace dialog {
namespace {

const char kDialogClass[] = "#32770";   // the platform's dialog class; X sees it as WM_CLASS
const int kModalFrame = 3;              // DS_MODALFRAME's dialog frame, in pixels at 96 dpi
const DWORD kExDialogModalFrame = 0x1;  // WS_EX_DLGMODALFRAME, which DS_MODALFRAME implies

struct Dialog {
  HWND handle = nullptr;
  DLGPROC procedure = nullptr;
  Font font;
  int frame = 0;
  int clientWidth = 0, clientHeight = 0;
  std::vector<Control> controls;  // template order, which is also the tab and Z order
  int focus = -1;                 // the control with the keyboard focus
  // The push button the dialog's navigation (Tab, arrow keys, a click) last moved the focus to,
  // which is then the default while it keeps the focus; -1 once it went to another kind of
  // control.
  int navigatedDefault = -1;
  int capture = -1;    // the button the mouse holds down
  int spaceDown = -1;  // the button the space bar holds down
  bool shift = false;  // a Shift key is down, as the key messages told
  bool ended = false;  // EndDialog was called
  INT_PTR result = 0;
  bool dirty = true;  // the window needs repainting
};

Dialog* DialogOf(HWND handle) {
  Window* w = FindWindow(handle);
  if (!w || w->className != kDialogClass) return nullptr;
  return static_cast<Dialog*>(w->extra);
}

int IndexOf(const Dialog* d, HWND handle) {
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].handle == handle) return static_cast<int>(i);
  return -1;
}

int IndexOfId(const Dialog* d, int id) {
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].source.id == id) return static_cast<int>(i);
  return -1;
}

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

// Statics and group boxes never take the focus.
bool TakesFocus(const Control& c) {
  return c.Visible() && c.Enabled() && c.kind != Kind::GroupBox && c.kind != Kind::Picture &&
         c.kind != Kind::Text;
}

bool Contains(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool IsDefPushButton(const Control& c) {
  return c.kind == Kind::PushButton && (c.source.style & 0xF) == BS_DEFPUSHBUTTON;
}

// The push button that Enter presses and that wears the default border: the focused push
// button when navigation made it the default, else the dialog's default, which is the one
// BS_DEFPUSHBUTTON left after creation (the last of the template's), else none (Enter then gives
// IDOK). The focus given as SetFocus gives it (the dialog's first focus, or the dialog procedure's
// own SetFocus) does not move the default.
int DefaultButton(const Dialog* d) {
  if (d->focus >= 0 && d->focus == d->navigatedDefault) return d->focus;
  for (size_t i = 0; i < d->controls.size(); ++i) {
    if (IsDefPushButton(d->controls[i])) return static_cast<int>(i);
  }
  return -1;
}

// A group runs from a WS_GROUP control (or the first control) to the one before the next.
int GroupStart(const Dialog* d, int index) {
  for (int i = index; i > 0; --i)
    if (d->controls[i].source.style & WS_GROUP) return i;
  return 0;
}

int GroupEnd(const Dialog* d, int start) {
  for (size_t i = start + 1; i < d->controls.size(); ++i)
    if (d->controls[i].source.style & WS_GROUP) return static_cast<int>(i);
  return static_cast<int>(d->controls.size());
}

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

// Moves the focus to a control. The dialog's own navigation (`navigation`) also updates the
// default push button, as WM_NEXTDLGCTL does; the focus given as SetFocus gives it does not.
void SetFocusTo(Dialog* d, int index, bool navigation) {
  if (index < 0) return;
  if (navigation) {
    int made = d->controls[index].kind == Kind::PushButton ? index : -1;
    if (made != d->navigatedDefault) d->dirty = true;
    d->navigatedDefault = made;
  }
  if (index == d->focus) return;
  if (d->spaceDown >= 0) {  // a space press does not follow the focus to another button
    d->controls[d->spaceDown].pushed = false;
    d->spaceDown = -1;
  }
  d->focus = index;
  d->dirty = true;
  TakeFocus(d->controls[index].handle, false);
}

void Command(Dialog* d, int id, HWND control) {
  SendMessageA(d->handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

// Checks or clears a check box or radio button. A radio button is a tab stop while it is checked,
// so that Tab reaches each group of radio buttons on its checked one.
void SetChecked(Control* c, bool checked) {
  c->checked = checked;
  if (c->kind != Kind::RadioButton) return;
  DWORD tabStop = checked ? WS_TABSTOP : 0;
  c->source.style = (c->source.style & ~static_cast<DWORD>(WS_TABSTOP)) | tabStop;
  if (Window* w = FindWindow(c->handle))
    w->style = (w->style & ~static_cast<DWORD>(WS_TABSTOP)) | tabStop;
}

// A click on a button: automatic buttons check themselves first, then the dialog procedure hears.
void Click(Dialog* d, int index) {
  Control& c = d->controls[index];
  if (c.automatic && c.kind == Kind::RadioButton) {
    int start = GroupStart(d, index), end = GroupEnd(d, start);
    for (int i = start; i < end; ++i) {
      Control& other = d->controls[i];
      if (other.kind == Kind::RadioButton && other.automatic) SetChecked(&other, i == index);
    }
  } else if (c.automatic && c.kind == Kind::CheckBox) {
    SetChecked(&c, !c.checked);
  }
  d->dirty = true;
  Command(d, c.source.id, c.handle);
}

// The next (or previous) control after `from` that passes `test`, wrapping within [start, end).
template <typename Test>
int Step(const Dialog* d, int from, int direction, int start, int end, Test test) {
  int count = end - start;
  if (count <= 0) return -1;
  int i = from < start ? (direction > 0 ? end - 1 : start) : from;
  for (int n = 0; n < count; ++n) {
    i = start + ((i - start + direction) % count + count) % count;
    if (test(d->controls[i])) return i;
  }
  return -1;
}

void Tab(Dialog* d, int direction) {
  int next = Step(
      d, d->focus, direction, 0, static_cast<int>(d->controls.size()),
      [](const Control& c) { return c.Visible() && c.Enabled() && (c.source.style & WS_TABSTOP); });
  SetFocusTo(d, next, true);
}

void Arrow(Dialog* d, int direction) {
  if (d->focus < 0) return;
  int start = GroupStart(d, d->focus), end = GroupEnd(d, start);
  int next = Step(d, d->focus, direction, start, end, TakesFocus);
  if (next < 0 || next == d->focus) return;
  SetFocusTo(d, next, true);
  const Control& c = d->controls[next];
  if (c.kind == Kind::RadioButton && c.automatic) Click(d, next);
}

// The dialog's keyboard interface, before a key message is dispatched; true when it took it.
bool DialogKey(Dialog* d, const MSG& m) {
  if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_CHAR) return false;
  if (!IsWithin(m.hwnd, d->handle)) return false;
  bool down = m.message == WM_KEYDOWN;
  if (m.message == WM_CHAR) {
    // The characters of the keys handled here never reach a control.
    return m.wParam == '\t' || m.wParam == '\r' || m.wParam == 0x1B || m.wParam == ' ';
  }
  switch (m.wParam) {
    case VK_SHIFT:
      d->shift = down;
      return true;
    case VK_TAB:
      if (down) Tab(d, d->shift ? -1 : 1);
      return true;
    case VK_LEFT:
    case VK_UP:
      if (down) Arrow(d, -1);
      return true;
    case VK_RIGHT:
    case VK_DOWN:
      if (down) Arrow(d, 1);
      return true;
    case VK_RETURN:
      if (down) {
        int button = DefaultButton(d);
        if (button >= 0)
          Command(d, d->controls[button].source.id, d->controls[button].handle);
        else
          Command(d, IDOK, GetDlgItem(d->handle, IDOK));
      }
      return true;
    case VK_ESCAPE:
      if (down) Command(d, IDCANCEL, GetDlgItem(d->handle, IDCANCEL));
      return true;
    case VK_SPACE:
      if (down) {
        bool repeat = (m.lParam & (1 << 30)) != 0;
        if (!repeat && d->focus >= 0 && d->controls[d->focus].IsButton()) {
          d->spaceDown = d->focus;
          d->controls[d->focus].pushed = true;
          d->dirty = true;
        }
      } else if (d->spaceDown >= 0 && d->spaceDown == d->focus) {
        int button = d->spaceDown;
        d->spaceDown = -1;
        d->controls[button].pushed = false;
        Click(d, button);
      }
      return true;
  }
  return false;
}

int HitTest(const Dialog* d, int x, int y) {
  // The first control in template order is the topmost.
  for (size_t i = 0; i < d->controls.size(); ++i) {
    const Control& c = d->controls[i];
    if (c.IsButton() && c.Visible() && c.Enabled() && Contains(c.rect, x, y))
      return static_cast<int>(i);
  }
  return -1;
}

// Mouse messages arrive at the dialog's native window; those over a button (or while a button
// holds the mouse) are the button's. True when a button took the message.
bool Mouse(Dialog* d, UINT message, LPARAM lParam) {
  int x = static_cast<short>(LOWORD(lParam)) - d->frame;
  int y = static_cast<short>(HIWORD(lParam)) - d->frame;
  switch (message) {
    case WM_LBUTTONDOWN: {
      int hit = HitTest(d, x, y);
      if (hit < 0) return false;
      d->capture = hit;
      d->controls[hit].pushed = true;
      d->dirty = true;
      SetFocusTo(d, hit, true);
      return true;
    }
    case WM_MOUSEMOVE: {
      if (d->capture < 0) return false;
      Control& c = d->controls[d->capture];
      bool inside = Contains(c.rect, x, y);
      if (c.pushed != inside) {
        c.pushed = inside;
        d->dirty = true;
      }
      return true;
    }
    case WM_LBUTTONUP: {
      if (d->capture < 0) return false;
      int button = d->capture;
      d->capture = -1;
      Control& c = d->controls[button];
      c.pushed = false;
      d->dirty = true;
      // Releasing outside the button cancels the click, as on the platform.
      if (Contains(c.rect, x, y)) Click(d, button);
      return true;
    }
  }
  return false;
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* d = DialogOf(window);
  if (!d || !d->procedure) return 0;
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE) &&
      Mouse(d, message, lParam))
    return 0;
  INT_PTR handled = d->procedure(window, message, wParam, lParam);
  if (DialogOf(window) != d) return 0;  // the procedure destroyed the dialog
  if (handled) return handled;
  // The default handling of a dialog; the dialog procedure never calls DefWindowProcA.
  switch (message) {
    case WM_CLOSE:
      Command(d, IDCANCEL, GetDlgItem(window, IDCANCEL));
      return 0;
    case WM_PAINT:
      Repaint(d);
      return 0;
    case WM_SETFOCUS:
      // The dialog window itself got the focus: it goes on to the control that last had it.
      d->shift = false;
      if (d->focus >= 0) TakeFocus(d->controls[d->focus].handle, false);
      return 0;
    case WM_SYSCOMMAND:
      return DefWindowProcA(window, message, wParam, lParam);
  }
  return 0;
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  Window* w = FindWindow(window);
  Dialog* d = w ? DialogOf(w->parent) : nullptr;
  if (!d) return 0;
  int index = IndexOf(d, window);
  if (index < 0) return 0;
  switch (message) {
    case WM_SETFOCUS:  // also when the program calls SetFocus on a control
      if (d->focus != index) {
        d->focus = index;
        d->dirty = true;
      }
      break;
    case WM_KILLFOCUS:
      if (d->spaceDown == index) {
        d->controls[index].pushed = false;
        d->spaceDown = -1;
        d->dirty = true;
      }
      break;
  }
  return 0;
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
HWND Create(Dialog* d, const DialogTemplate& t, HINSTANCE instance, HWND owner) {
  // Where no installed font answers for the template's face the dialog still comes up and works,
  // its text undrawn, in the base units of the platform's system font.
  int baseX = 8, baseY = 16;
  if (d->font.Open(t.faceName, t.pointSize, t.weight, t.italic)) {
    baseX = d->font.AverageWidth();
    baseY = d->font.Height();
  } else {
    std::fprintf(stderr, "No font for the dialog's face \"%s\": its text is not drawn\n",
                 t.faceName.c_str());
  }
  d->frame = (t.style & DS_MODALFRAME) ? kModalFrame : (t.style & WS_BORDER) ? 1 : 0;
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
                                owner, nullptr, instance, nullptr);
  if (!handle) return nullptr;
  d->handle = handle;
  FindWindow(handle)->extra = d;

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
      const Resource* bitmap =
          source.textOrdinal >= 0
              ? FindResource(ResourceType::Bitmap, MAKEINTRESOURCE(source.textOrdinal))
              : FindResource(ResourceType::Bitmap, source.text.c_str());
      // A missing or unreadable bitmap leaves the picture empty, as on the platform.
      if (bitmap)
        DecodeBitmap(bitmap->data, bitmap->size, &c.pictureWidth, &c.pictureHeight, &c.picture);
    }
    // Child positions are relative to the native window, which includes the painted frame.
    c.handle = CreateWindowExA(
        source.exStyle, source.className.c_str(), source.text.c_str(), source.style | WS_CHILD,
        d->frame + c.rect.left, d->frame + c.rect.top, c.rect.right - c.rect.left,
        c.rect.bottom - c.rect.top, handle,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(source.id)), instance, nullptr);
    if (!c.handle) {  // a control of a class the layer does not provide
      std::fprintf(stderr, "Dialog control of class %s cannot be created\n",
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

// Waits for the next native event, or briefly, so that an idle dialog costs no processor time.
void Idle(const Dialog* d) {
  Window* w = FindWindow(d->handle);
  WaitForNativeInput(w ? w->native : nullptr, 10);
}

// The dialog's first step: the dialog window and its controls from the template, WM_INITDIALOG,
// and the dialog shown with its focus set. Null (and the reason in the trace) on failure, or when
// the dialog procedure destroyed its dialog.
std::unique_ptr<Dialog> CreateModal(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                    DLGPROC dialogProc, LPARAM initParam) {
  const Resource* resource = FindResource(ResourceType::Dialog, templateName);
  if (!resource) {
    if (IS_INTRESOURCE(templateName))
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
  if (!VideoReady()) {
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
  d->procedure = dialogProc;
  HWND handle = Create(d.get(), resource->dialog, instance, owner);
  if (!handle) {
    Trace("DialogBoxParamA", "the dialog's windows cannot be created");
    return nullptr;
  }

  // The first visible, enabled tab stop in template order gets the focus.
  int first = Step(d.get(), -1, 1, 0, static_cast<int>(d->controls.size()), [](const Control& c) {
    return c.Visible() && c.Enabled() && (c.source.style & WS_TABSTOP);
  });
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

// The dialog's second step: the modal loop until EndDialog or a quit request, then the dialog
// destroyed. The dialog's result, 0 after a quit request.
INT_PTR RunModal(std::unique_ptr<Dialog> d) {
  HWND handle = d->handle;
  bool quit = false;
  int quitCode = 0;
  // EndDialog only sets a flag, seen before the next message is taken.
  while (!d->ended && DialogOf(handle) == d.get()) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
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

}  // namespace
}  // namespace dialog
}  // namespace layer

using layer::dialog::Dialog;
using layer::dialog::DialogOf;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam) {
  auto dialog = layer::dialog::CreateModal(instance, templateName, owner, dialogProc, initParam);
  if (!dialog) return -1;
  return layer::dialog::RunModal(std::move(dialog));
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  Dialog* d = DialogOf(dialog);
  if (!d) {
    layer::Trace("EndDialog", "%p is no dialog", static_cast<void*>(dialog));
    return FALSE;
  }
  d->ended = true;
  d->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!layer::FindWindow(dialog)) {
    layer::Trace("GetDlgItem", "%p is no window", static_cast<void*>(dialog));
    return nullptr;
  }
  for (HWND handle : layer::AllWindows()) {  // in creation order, which is template order
    layer::Window* w = layer::FindWindow(handle);
    if (w->parent == dialog && (w->style & WS_CHILD) && w->id == id) return handle;
  }
  layer::Trace("GetDlgItem", "the window has no control %d", id);
  return nullptr;
}

namespace {

layer::dialog::Control* CheckableControl(const char* call, HWND dialog, int id) {
  Dialog* d = DialogOf(dialog);
  if (!d) {
    layer::Trace(call, "%p is no dialog", static_cast<void*>(dialog));
    return nullptr;
  }
  int index = layer::dialog::IndexOfId(d, id);
  if (index < 0) {
    layer::Trace(call, "the dialog has no control %d", id);
    return nullptr;
  }
  layer::dialog::Control& c = d->controls[index];
  bool checkable =
      c.kind == layer::dialog::Kind::CheckBox || c.kind == layer::dialog::Kind::RadioButton;
  if (!checkable) layer::Trace(call, "control %d is no check box or radio button", id);
  return checkable ? &c : nullptr;
}

}  // namespace

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  Dialog* d = DialogOf(dialog);
  if (!d) {
    layer::Trace("CheckRadioButton", "%p is no dialog", static_cast<void*>(dialog));
    return FALSE;
  }
  for (layer::dialog::Control& c : d->controls) {
    int id = c.source.id;
    if (id < firstId || id > lastId) continue;
    if (c.kind != layer::dialog::Kind::CheckBox && c.kind != layer::dialog::Kind::RadioButton)
      continue;
    layer::dialog::SetChecked(&c, id == checkId);
  }
  d->dirty = true;
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  layer::dialog::Control* c = CheckableControl("CheckDlgButton", dialog, id);
  if (!c) return FALSE;
  layer::dialog::SetChecked(c, check == BST_CHECKED);
  DialogOf(dialog)->dirty = true;
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  layer::dialog::Control* c = CheckableControl("IsDlgButtonChecked", dialog, id);
  return c && c->checked ? BST_CHECKED : BST_UNCHECKED;
}
