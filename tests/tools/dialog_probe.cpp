// The program's start-up dialog seen from inside, for the Wine comparison
// (tests/e2e/wine_comparison.sh): built for Linux on the layer and for Windows, it runs the
// program's own template and dialog procedure and prints on its standard output, at each click on
// the dialog outside its buttons (the banner), one row: where the focus is, which buttons are
// checked and which controls are tab stops; at the first click also each control's text, place
// (pixels, from the dialog's client area) and style. The comparison clicks after every key, so
// the rows follow the keys one by one. At the end it prints what the dialog chose.
#include <cstdio>
#include <string>

#include "resources/resource.h"
#include "window/mode_dialog.h"
#include "window/window_state.h"

namespace {

struct Named {
  int id;
  const char* name;
};

// The controls in template order; the picture has no identifier of its own.
const Named kControls[] = {
    {IDCANCEL, "Cancel"},       {IDC_RUN, "Run"},           {IDC_RES_GROUP, "Resolution"},
    {IDC_RES_640, "640x480"},   {IDC_RES_800, "800x600"},   {IDC_RES_1024, "1024x768"},
    {IDC_RES_1280, "1280x1024"}, {IDC_RES_1600, "1600x1200"}, {IDC_DEPTH_GROUP, "Depth"},
    {IDC_DEPTH_16, "16bpp"},    {IDC_DEPTH_32, "32bpp"},    {IDC_FULLSCREEN, "Fullscreen"},
};

int rows = 0;

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Each control's text, rectangle in the client area and style. The dialog has no caption, so its
// frame is as wide on every side.
void PrintControls(HWND dialog) {
  RECT outer, client;
  GetWindowRect(dialog, &outer);
  GetClientRect(dialog, &client);
  int frameX = (outer.right - outer.left - client.right) / 2;
  int frameY = (outer.bottom - outer.top - client.bottom) / 2;
  char line[256];
  std::snprintf(line, sizeof line, "dialog client %ldx%ld", static_cast<long>(client.right),
                static_cast<long>(client.bottom));
  Print(line);
  for (const Named& c : kControls) {
    HWND control = GetDlgItem(dialog, c.id);
    RECT r{};
    char text[64] = "";
    GetWindowRect(control, &r);
    GetWindowTextA(control, text, sizeof text);
    std::snprintf(line, sizeof line, "control %s \"%s\" at %ld,%ld size %ldx%ld style 0x%08lx",
                  c.name, text, static_cast<long>(r.left - outer.left - frameX),
                  static_cast<long>(r.top - outer.top - frameY),
                  static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top),
                  static_cast<unsigned long>(GetWindowLongA(control, GWL_STYLE)));
    Print(line);
  }
}

void PrintState(HWND dialog) {
  HWND focus = GetFocus();
  std::string focused = "none", checked, tabStops;
  for (const Named& c : kControls) {
    HWND control = GetDlgItem(dialog, c.id);
    if (focus && control == focus) focused = c.name;
    if (IsDlgButtonChecked(dialog, c.id) == BST_CHECKED) checked += std::string(" ") + c.name;
    if (GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) tabStops += std::string(" ") + c.name;
  }
  if (focus && focused == "none") focused = focus == dialog ? "dialog" : "other";
  Print("row " + std::to_string(rows) + ": focus " + focused + "; checked" + checked +
        "; tab stops" + tabStops);
}

// A second click soon after the first is a double click where the dialog's class takes them.
const UINT kDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK

INT_PTR CALLBACK ProbeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == kDoubleClick) {
    if (rows == 0) PrintControls(dialog);
    PrintState(dialog);
    ++rows;
    return TRUE;
  }
  return ModeDialogProc(dialog, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  WindowState.mode = MODE_ASK;
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr, ProbeProc,
                  0);
  char line[128];
  std::snprintf(line, sizeof line, "chosen: mode %d, %dx%d, %d bits", WindowState.mode,
                WindowState.width, WindowState.height, WindowState.bitsPerPixel);
  Print(line);
  return 0;
}
