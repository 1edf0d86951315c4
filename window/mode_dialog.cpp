// The start-up display-mode dialog: centred on the screen, it starts at 800 x 600, 16 bits,
// windowed; Run writes the choices into WindowState, Cancel posts a quit request.
#include "window/mode_dialog.h"

#include "resources/resource.h"
#include "window/window_state.h"

namespace {

struct Resolution {
  int button;
  int width;
  int height;
};

// In the order they are tested when Run is pressed.
const Resolution Resolutions[] = {
    {IDC_RES_640, 640, 480},    {IDC_RES_800, 800, 600},    {IDC_RES_1024, 1024, 768},
    {IDC_RES_1280, 1280, 1024}, {IDC_RES_1600, 1600, 1200},
};

bool IsChecked(HWND dialog, int button) {
  return IsDlgButtonChecked(dialog, button) == BST_CHECKED;
}

void OnInitDialog(HWND dialog) {
  RECT rect;
  GetWindowRect(dialog, &rect);
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The template places the dialog at the origin, so its right and bottom edges are its size.
  // Centred on a screen that holds it whole; on a smaller one, at the screen's top-left corner.
  int x = 0, y = 0;
  if (rect.right <= screenWidth && rect.bottom <= screenHeight) {
    x = screenWidth / 2 - rect.right / 2;
    y = screenHeight / 2 - rect.bottom / 2;
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE);

  // Always the same start, whatever WindowState holds; "Fullscreen" starts unchecked.
  CheckRadioButton(dialog, IDC_RES_640, IDC_RES_1600, IDC_RES_800);
  CheckRadioButton(dialog, IDC_DEPTH_16, IDC_DEPTH_32, IDC_DEPTH_16);
}

void OnRun(HWND dialog) {
  WindowState.mode = IsChecked(dialog, IDC_FULLSCREEN) ? MODE_FULLSCREEN : MODE_WINDOWED;

  for (const Resolution& resolution : Resolutions) {
    if (IsChecked(dialog, resolution.button)) {
      WindowState.width = resolution.width;
      WindowState.height = resolution.height;
      break;
    }
  }

  if (IsChecked(dialog, IDC_DEPTH_16))
    WindowState.bitsPerPixel = 16;
  else if (IsChecked(dialog, IDC_DEPTH_32))
    WindowState.bitsPerPixel = 32;

  EndDialog(dialog, 0);
}

}  // namespace

INT_PTR CALLBACK ModeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
          // The dialog is not ended here: the modal loop ends when it meets the quit request and
          // leaves it queued, so the window is still created and the main loop ends at once.
          PostQuitMessage(0);
          return TRUE;
        case IDC_RUN:
          OnRun(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
