// SDL's X11 connection, where the layer needs more than SDL gives: a native window's X handles,
// waiting for the connection's input without SDL's own wait, an X error handler that absorbs
// errors about windows the layer already destroyed, and Num Lock as X's key events have it. On
// SDL2, Xlib and XKB. Other window systems keep SDL's own wait and SDL's own record of Num Lock.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstddef>

#include "layer.h"
#include "trace.h"

namespace layer {
namespace {

LayerState::X11& X11State() {
  return State().x11;
}

// A request about a window the layer destroyed may still be on its way from another connection
// (SDL's or a library's), and its error comes back asynchronously, long after the window is gone:
// such an error is no failure of the caller.
bool Gone(XID id) {
  for (unsigned long gone : X11State().gone)
    if (gone && gone == id) return true;
  return false;
}

int OnXError(Display* display, XErrorEvent* error) {
  bool aboutAWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (aboutAWindow && Gone(error->resourceid)) {
    Trace("X error handler",
          "request %u.%u about window 0x%lx, which the layer already destroyed: ignored",
          error->request_code, error->minor_code, error->resourceid);
    return 0;
  }
  auto previous = reinterpret_cast<XErrorHandler>(X11State().previousHandler);
  return previous ? previous(display, error) : 0;
}

}  // namespace

bool NativeX11(SDL_Window* native, Display** display, unsigned long* xwindow) {
  if (!native) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

void InstallXErrorHandler() {
  if (X11State().handlerInstalled) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcmp(driver, "x11") != 0) return;
  // Xlib keeps one handler for the whole process: it serves every connection, SDL's second one
  // included. The one that was there (Xlib's default, or a test's) still hears every other error.
  X11State().previousHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(OnXError));
  X11State().handlerInstalled = true;
}

void DestroyNativeWindow(SDL_Window* native) {
  if (!native) return;
  Display* display;
  unsigned long xwindow;
  if (NativeX11(native, &display, &xwindow)) {
    X11State().gone[X11State().nextGone] = xwindow;
    X11State().nextGone = (X11State().nextGone + 1) % LayerState::X11::kGoneKept;
  }
  SDL_DestroyWindow(native);
}

void WaitForNativeInput(SDL_Window* native, int milliseconds) {
  // SDL 2.26's own wait on X11 wakes itself by sending an event to one of the program's windows
  // over a second connection whenever an event is queued while it waits; when that window is
  // destroyed before the server takes the request, the error ends the process. Waiting on the
  // connection itself sends nothing.
  Display* display = nullptr;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow)) {
    SDL_WaitEventTimeout(nullptr, milliseconds);
    return;
  }
  // Events Xlib already read sit in its queue, where poll cannot see them.
  if (XEventsQueued(display, QueuedAfterFlush) > 0) return;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, milliseconds);
}

void NoteNumLock(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = message->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return;
  LayerState::Input& input = State().input;
  if (input.numLockDisplay != x.xkey.display) {
    input.numLockDisplay = x.xkey.display;
    input.numLockMask = XkbKeysymToModifiers(x.xkey.display, XK_Num_Lock);
  }
  input.numLock = input.numLockMask && (x.xkey.state & input.numLockMask) ? 1 : 0;
}

}  // namespace layer
