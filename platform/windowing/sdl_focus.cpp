// The keyboard focus on SDL2: SetForegroundWindow, SetFocus and GetFocus, the focus as the layer
// tracks it (WM_KILLFOCUS and WM_SETFOCUS), and the window system's focus, given once the window
// is viewable (x11_window.cpp says when). Leaves out WM_ACTIVATE and the focus of other threads.
#include <SDL.h>

#include "process/layer.h"

namespace layer {

void TakeFocus(HWND window, bool post) {
  HWND previous = State().windows.focus;
  if (previous == window) return;
  State().windows.focus = window;
  if (previous && FindWindow(previous))
    SendOrPost(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0, post);
  if (window && FindWindow(window))
    SendOrPost(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0, post);
}

void GiveFocusOnceViewable(Window* w) {
  if (!w || !w->focusPending || !w->native || !w->visible) return;
  // The window system refuses the focus for a window that is not yet viewable (a manager that
  // maps its frame after the window), with an X error; it is given once the window is.
  if (!Viewable(w->native)) return;
  w->focusPending = false;
  SDL_SetWindowInputFocus(w->native);
}

}  // namespace layer

using layer::State;

BOOL SetForegroundWindow(HWND window) {
  layer::Window* w = layer::TopLevel(layer::FindWindow(window));
  if (!w || !w->native) {
    layer::Trace("SetForegroundWindow", "%p is no window", static_cast<void*>(window));
    return FALSE;
  }
  // A Wayland compositor gives a new window the focus as it maps it (its first picture), and
  // asking for it before then is of no use: SDL 2.26 asks with an activation token, and activates
  // with it when the compositor answers, even once the window is gone (sway 1.7 crashes on that,
  // as when a run ends right after its window opened). A mapped window is raised as on X11.
  if (layer::CurrentBackend() != layer::Backend::kWayland || w->presented)
    SDL_RaiseWindow(w->native);
  layer::ApplyScreenSaverPolicy(w);
  return TRUE;
}

HWND SetFocus(HWND window) {
  HWND previous = State().windows.focus;
  if (!window) {
    layer::TakeFocus(nullptr, false);
    return previous;
  }
  layer::Window* w = layer::FindWindow(window);
  if (!w) {
    layer::Trace("SetFocus", "%p is no window", static_cast<void*>(window));
    return nullptr;
  }
  layer::Window* top = layer::TopLevel(w);
  if (top && top->native && top->visible) {
    top->focusPending = true;
    layer::GiveFocusOnceViewable(top);
  }
  layer::TakeFocus(window, false);
  return previous;
}

HWND GetFocus() {
  return State().windows.focus;
}
