// The dialog manager's keyboard and mouse rules, as Windows gives them to a modal dialog: Tab and
// the arrow keys move the focus (and with it the default push button), Enter, Escape and Space
// press buttons, a click clicks a button; automatic check boxes and radio buttons check
// themselves. Also the dialog's window procedures, with the default handling a dialog procedure
// leaves to the dialog manager. Plain C++, on the layer's windows and message queue. Leaves out
// mnemonics, WM_GETDLGCODE and IsDialogMessage for modeless dialogs.
#include "dialogs/dialog.h"

namespace layer {
namespace dialog {
namespace {

int IndexOf(const Dialog* d, HWND handle) {
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].handle == handle) return static_cast<int>(i);
  return -1;
}

// Tab passes over statics and group boxes: they are never tab stops.
bool Reachable(const Control& c) {
  return c.Visible() && c.Enabled();
}

bool Contains(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool StartsGroup(const Dialog* d, size_t index) {
  return (d->controls[index].source.style & WS_GROUP) != 0;
}

}  // namespace

// The group of the control at `index`, as the platform's next-item-in-group rule finds it: it
// starts at the nearest WS_GROUP control at or before `index` and runs, wrapping over the
// template's end, up to the one before the next WS_GROUP control, whatever the controls' classes.
// The first control starts no group by itself: the controls before the first WS_GROUP belong to
// the last group. A template without WS_GROUP is one group.
std::vector<int> GroupOf(const Dialog* d, int index) {
  const int count = static_cast<int>(d->controls.size());
  std::vector<int> group;
  if (index < 0 || index >= count) return group;
  int start = -1;
  for (int n = 0; n < count && start < 0; ++n) {
    int i = ((index - n) % count + count) % count;
    if (StartsGroup(d, i)) start = i;
  }
  if (start < 0) start = 0;
  for (int n = 0; n < count; ++n) {
    int i = (start + n) % count;
    if (n > 0 && StartsGroup(d, i)) break;
    group.push_back(i);
  }
  return group;
}

// The next (direction 1) or previous (-1) control of the group of the control at `from` that is
// visible and enabled, wrapping within the group; `from` itself when there is no other.
int NextInGroup(const Dialog* d, int from, int direction) {
  std::vector<int> group = GroupOf(d, from);
  const int size = static_cast<int>(group.size());
  int at = 0;
  while (at < size && group[at] != from) ++at;
  if (at == size) return -1;
  for (int n = 1; n < size; ++n) {
    int i = group[((at + direction * n) % size + size) % size];
    if (Reachable(d->controls[i])) return i;
  }
  return from;
}

namespace {

void Command(Dialog* d, int id, HWND control) {
  SendMessageA(d->handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

// A click on a button: automatic buttons check themselves first, then the dialog procedure hears.
void Click(Dialog* d, int index) {
  Control& c = d->controls[index];
  if (c.automatic && c.kind == Kind::RadioButton) {
    for (int i : GroupOf(d, index)) {
      Control& other = d->controls[i];
      if (other.kind == Kind::RadioButton && other.automatic) SetChecked(&other, i == index);
    }
  } else if (c.automatic && c.kind == Kind::CheckBox) {
    SetChecked(&c, !c.checked);
  }
  d->dirty = true;
  Command(d, c.source.id, c.handle);
}

void Tab(Dialog* d, int direction) {
  int next = Step(d, d->focus, direction, 0, static_cast<int>(d->controls.size()), IsTabStop);
  SetFocusTo(d, next, true);
}

// The arrow keys move the focus within its group; an automatic radio button reached is clicked.
void Arrow(Dialog* d, int direction) {
  if (d->focus < 0) return;
  int next = NextInGroup(d, d->focus, direction);
  if (next < 0 || next == d->focus) return;
  SetFocusTo(d, next, true);
  const Control& c = d->controls[next];
  if (c.kind == Kind::RadioButton && c.automatic) Click(d, next);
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
      // Releasing outside the button cancels the click, as on Windows.
      if (Contains(c.rect, x, y)) Click(d, button);
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsTabStop(const Control& c) {
  return c.Visible() && c.Enabled() && (c.source.style & WS_TABSTOP);
}

int Step(const Dialog* d, int from, int direction, int start, int end,
         bool (*test)(const Control&)) {
  int count = end - start;
  if (count <= 0) return -1;
  int i = from < start ? (direction > 0 ? end - 1 : start) : from;
  for (int n = 0; n < count; ++n) {
    i = start + ((i - start + direction) % count + count) % count;
    if (test(d->controls[i])) return i;
  }
  return -1;
}

// The focused push button when navigation made it the default, else the dialog's default, which
// is the one BS_DEFPUSHBUTTON left after creation (the last of the template's), else none (Enter
// then gives IDOK). The focus given as SetFocus gives it (the dialog's first focus, or the dialog
// procedure's own SetFocus) does not move the default.
int DefaultButton(const Dialog* d) {
  if (d->focus >= 0 && d->focus == d->navigatedDefault) return d->focus;
  for (size_t i = 0; i < d->controls.size(); ++i) {
    if (IsDefPushButton(d->controls[i])) return static_cast<int>(i);
  }
  return -1;
}

// The dialog's own navigation (`navigation`) also updates the default push button, as
// WM_NEXTDLGCTL does; the focus given as SetFocus gives it does not.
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

}  // namespace dialog
}  // namespace layer
