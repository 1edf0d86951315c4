// SDL's X11 connection, where the layer needs more than SDL gives: waiting for the connection's
// input without SDL's own wait, and an X error handler that absorbs errors about windows the
// layer already destroyed. On SDL2 and Xlib. Other window systems keep SDL's own wait.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstddef>

#include "layer.h"
#include "trace.h"

namespace layer {
namespace {

// The X ids of native windows the layer destroyed, the latest last. A request about one of them
// may still be on its way from another connection (SDL's or a library's), and its error comes
// back asynchronously, long after the window is gone: such an error is no failure of the caller.
struct GoneWindows {
  static const size_t kKept = 64;
  XID ids[kKept] = {};
  size_t next = 0;
  bool Holds(XID id) const {
    for (XID gone : ids)
      if (gone && gone == id) return true;
    return false;
  }
};

struct X11State {
  GoneWindows gone;
  XErrorHandler previous = nullptr;  // the handler before the layer's, to chain to
  bool installed = false;
};

X11State& X() {
  static X11State* state = new X11State;
  return *state;
}

int OnXError(Display* display, XErrorEvent* error) {
  bool aboutAWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (aboutAWindow && X().gone.Holds(error->resourceid)) {
    Trace("X error handler",
          "request %u.%u about window 0x%lx, which the layer already destroyed: ignored",
          error->request_code, error->minor_code, error->resourceid);
    return 0;
  }
  return X().previous ? X().previous(display, error) : 0;
}

Display* DisplayOf(SDL_Window* native) {
  if (!native) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace

void InstallXErrorHandler() {
  if (X().installed) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcmp(driver, "x11") != 0) return;
  // Xlib keeps one handler for the whole process: it serves every connection, SDL's second one
  // included. The one that was there (Xlib's default, or a test's) still hears every other error.
  X().previous = XSetErrorHandler(OnXError);
  X().installed = true;
}

void DestroyNativeWindow(SDL_Window* native) {
  if (!native) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(native, &info) && info.subsystem == SDL_SYSWM_X11) {
    GoneWindows& gone = X().gone;
    gone.ids[gone.next] = info.info.x11.window;
    gone.next = (gone.next + 1) % GoneWindows::kKept;
  }
  SDL_DestroyWindow(native);
}

void WaitForNativeInput(SDL_Window* native, int milliseconds) {
  // SDL 2.26's own wait on X11 wakes itself by sending an event to one of the program's windows
  // over a second connection whenever an event is queued while it waits; when that window is
  // destroyed before the server takes the request, the error ends the process. Waiting on the
  // connection itself sends nothing.
  Display* display = DisplayOf(native);
  if (!display) {
    SDL_WaitEventTimeout(nullptr, milliseconds);
    return;
  }
  // Events Xlib already read sit in its queue, where poll cannot see them.
  if (XEventsQueued(display, QueuedAfterFlush) > 0) return;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, milliseconds);
}

}  // namespace layer
