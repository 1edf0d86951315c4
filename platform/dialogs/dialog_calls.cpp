// The dialog manager's Win32 calls: DialogBoxParamA (the create step of dialog_create.cpp, then
// the modal loop of dialog_loop.cpp), EndDialog, GetDlgItem, CheckRadioButton, CheckDlgButton and
// IsDlgButtonChecked. Plain C++. Each failure returns Windows' failure result with its reason in
// the layer's trace. Leaves out CreateDialog and the other modeless calls, SetDlgItemText and the
// calls of edit and list controls.
#include "core/trace.h"
#include "dialogs/dialog.h"

using layer::dialog::Control;
using layer::dialog::Dialog;
using layer::dialog::DialogOf;
using layer::dialog::Kind;

namespace {

bool IsCheckable(const Control& c) {
  return c.kind == Kind::CheckBox || c.kind == Kind::RadioButton;
}

Control* CheckableControl(const char* call, HWND dialog, int id) {
  Dialog* d = DialogOf(dialog);
  if (!d) {
    layer::Trace(call, "%p is no dialog", static_cast<void*>(dialog));
    return nullptr;
  }
  for (Control& c : d->controls) {
    if (c.source.id != id) continue;
    if (IsCheckable(c)) return &c;
    layer::Trace(call, "control %d is no check box or radio button", id);
    return nullptr;
  }
  layer::Trace(call, "the dialog has no control %d", id);
  return nullptr;
}

}  // namespace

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

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  Dialog* d = DialogOf(dialog);
  if (!d) {
    layer::Trace("CheckRadioButton", "%p is no dialog", static_cast<void*>(dialog));
    return FALSE;
  }
  for (Control& c : d->controls) {
    int id = c.source.id;
    if (id < firstId || id > lastId || !IsCheckable(c)) continue;
    layer::dialog::SetChecked(&c, id == checkId);
  }
  d->dirty = true;
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  Control* c = CheckableControl("CheckDlgButton", dialog, id);
  if (!c) return FALSE;
  layer::dialog::SetChecked(c, check == BST_CHECKED);
  DialogOf(dialog)->dirty = true;
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  Control* c = CheckableControl("IsDlgButtonChecked", dialog, id);
  return c && c->checked ? BST_CHECKED : BST_UNCHECKED;
}
