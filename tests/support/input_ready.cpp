#include "support/input_ready.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "support/wait.h"

namespace testing_support {
namespace {

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// `inner` is `outer` or lies inside it.
bool Inside(Display* display, ::Window inner, ::Window outer) {
  for (::Window w = inner; w != None && w != PointerRoot;) {
    if (w == outer) return true;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

}  // namespace

bool WaitForInput(const std::string& window, double seconds, bool focus, const std::string& display,
                  std::string* why) {
  ::Window id = std::strtoul(window.c_str(), nullptr, 0);
  Display* x = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!x || !id) {
    if (why) *why = x ? "no window id" : "no display";
    if (x) XCloseDisplay(x);
    return false;
  }
  // The window may go while we look: its errors are answers, not failures.
  XErrorHandler before = XSetErrorHandler(IgnoreErrors);
  std::string missing;
  bool gone = false;
  bool ready = WaitUntil(
      [&] {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, id, &attributes)) {
          // A window that was found and is gone now will not come back: no use waiting on.
          missing = "the window does not exist";
          gone = true;
          return true;
        }
        if (attributes.map_state != IsViewable) {
          missing = "the window is not viewable";
          return false;
        }
        ::Window holder;
        int revert;
        XGetInputFocus(x, &holder, &revert);
        if (!Inside(x, holder, id)) {
          if (focus) XSetInputFocus(x, id, RevertToParent, CurrentTime);
          XSync(x, False);
          missing = "the window does not hold the keyboard focus";
          return false;
        }
        return true;
      },
      seconds);
  XSync(x, False);
  XSetErrorHandler(before);
  XCloseDisplay(x);
  if (gone) ready = false;
  if (!ready && why) *why = missing;
  return ready;
}

}  // namespace testing_support
