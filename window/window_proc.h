// The OpenGL window's window procedure: how the running program answers its window's messages.
#pragma once

#include "win32.h"

// The window procedure of the OpenGL window's class: records client sizes for the main loop,
// turns the close button and Escape into a quit request, keeps the screen saver and monitor
// power-saving from starting, and lets the keyboard select and move the control points.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
