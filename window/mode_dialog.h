// The start-up display-mode dialog's procedure, run by window creation when the mode is asked.
#pragma once

#include "win32.h"

// The procedure of the start-up display-mode dialog (dialog resource 101): offers the
// resolution, colour depth and fullscreen choice and writes what Run picks into WindowState.
INT_PTR CALLBACK ModeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
