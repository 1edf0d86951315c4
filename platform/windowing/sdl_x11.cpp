// SDL's X11 connection, where the layer needs more than SDL gives: a native window's X handles,
// waiting for the connection's input without SDL's own wait, the X error handler (which only notes
// errors; the pump acts on them, so that a native window destroyed by another client becomes
// WM_CLOSE), the I/O error handler (a lost connection ends the process with a status of its own),
// a bounded first connection (asked on a thread of its own) that also says which screen DISPLAY names, and Num Lock as X's key
// events have it. On SDL2, Xlib and XKB. Other window systems keep SDL's own wait and SDL's own
// record of Num Lock.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/layer.h"
#include "display_modes/mode_restore.h"
#include "core/trace.h"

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

// Xlib calls this from inside its own request machinery, holding its lock: it makes no request
// of the server, calls no other handler (SDL's would restore modes, which talks to the server and
// waits for ever) and ends nothing. It only writes the error down; the next pump acts on it.
int OnXError(Display*, XErrorEvent* error) {
  NoteXError(error->resourceid, error->error_code, error->request_code, error->minor_code);
  return 0;
}

// The X id of a top-level window's native window; 0 when it has none on X11.
unsigned long XWindowOf(Window* w) {
  Display* display;
  unsigned long xwindow;
  if (!w || !w->native || !NativeX11(w->native, &display, &xwindow)) return 0;
  return xwindow;
}

void Remember(unsigned long xwindow) {
  X11State().gone[X11State().nextGone] = xwindow;
  X11State().nextGone = (X11State().nextGone + 1) % LayerState::X11::kGoneKept;
}

// Another client destroyed the native window of `w`: as the window manager's close, the window's
// procedure hears WM_CLOSE; what is still done with the window fails or succeeds without a word
// from X, as for a window the layer destroyed itself.
void NativeWindowLost(Window* w, unsigned long xwindow, const char* how) {
  if (w->nativeGone) return;
  w->nativeGone = true;
  Remember(xwindow);
  Trace("X error handler", "window 0x%lx of %p %s: it gets WM_CLOSE", xwindow,
        static_cast<void*>(w->handle), how);
  Post(w->handle, WM_CLOSE, 0, 0);
}

Window* WindowWithX(unsigned long xwindow) {
  if (!xwindow) return nullptr;
  for (HWND handle : AllWindows()) {
    Window* w = FindWindow(handle);
    if (w && !w->parent && XWindowOf(w) == xwindow) return w;
  }
  return nullptr;
}

// The connection to the X server is lost (the server ended, or another client killed ours): Xlib
// ends the process once this returns, so it does not return. The desktop's mode is put back where
// the server is still there, and the process ends with a status of its own.
int OnXIOError(Display* display) {
  char line[256];
  const char* name = display ? DisplayString(display) : nullptr;
  int n = std::snprintf(line, sizeof line,
                        "Lost the connection to the X display \"%s\": the program ends (exit "
                        "status %d)\n",
                        name ? name : "", kExitDisplayLost);
  if (n > 0) {
    ssize_t ignored =
        write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    (void)ignored;
  }
  EndRestore();
  _exit(kExitDisplayLost);
}

}  // namespace

int ProbeDisplay(int seconds) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return kNoXDisplay;
  // Xlib waits for the server's answer to a new connection without a limit; a thread of its own
  // asks first, and says which screen DISPLAY names. (A forked child could not: after a fork only
  // the forking thread lives on, and a lock another thread held, the allocator's among them, stays
  // held in the child for ever.) A thread still waiting when the time is up is left to wait: the
  // start fails and the process ends.
  struct Probe {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int screen = kNoXDisplay;
  };
  auto probe = std::make_shared<Probe>();
  try {
    std::thread([probe] {
      Display* x = XOpenDisplay(nullptr);
      int screen = x ? DefaultScreen(x) : kNoXDisplay;
      if (x) XCloseDisplay(x);
      std::lock_guard<std::mutex> hold(probe->lock);
      probe->screen = screen;
      probe->done = true;
      probe->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return kNoXDisplay;
  }
  std::unique_lock<std::mutex> hold(probe->lock);
  if (!probe->answered.wait_for(hold, std::chrono::seconds(seconds), [&] { return probe->done; }))
    return kXDisplaySilent;
  return probe->screen;
}

void NoteXError(unsigned long resource, unsigned code, unsigned request, unsigned minor) {
  LayerState::X11& x = X11State();
  if (x.noted >= LayerState::X11::kNotedKept) {
    ++x.dropped;
    return;
  }
  LayerState::X11::NotedError& n = x.notes[x.noted++];
  n.resource = resource;
  n.code = code;
  n.request = request;
  n.minor = minor;
}

void ActOnXErrors() {
  LayerState::X11& x = X11State();
  size_t count = x.noted;
  for (size_t i = 0; i < count; ++i) {
    const LayerState::X11::NotedError& n = x.notes[i];
    bool aboutAWindow = n.code == BadWindow || n.code == BadDrawable;
    if (aboutAWindow && Gone(n.resource)) {
      Trace("X error handler", "request %u.%u about window 0x%lx, which is already gone: ignored",
            n.request, n.minor, n.resource);
      continue;
    }
    if (Window* w = aboutAWindow ? WindowWithX(n.resource) : nullptr) {
      NativeWindowLost(w, n.resource, "is gone (an X error says so)");
      continue;
    }
    Trace("X error handler", "the X server refused request %u.%u: error %u, resource 0x%lx",
          n.request, n.minor, n.code, n.resource);
  }
  if (x.dropped) Trace("X error handler", "%zu more X errors passed over", x.dropped);
  x.noted = 0;
  x.dropped = 0;
}

void NoteNativeEvent(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = message->msg.x11.event;
  if (x.type != DestroyNotify || x.xdestroywindow.event != x.xdestroywindow.window) return;
  if (Gone(x.xdestroywindow.window)) return;
  if (Window* w = WindowWithX(x.xdestroywindow.window))
    NativeWindowLost(w, x.xdestroywindow.window, "was destroyed by another client");
}

bool NativeX11(SDL_Window* native, Display** display, unsigned long* xwindow) {
  if (!native) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  X11State().sdlDisplay = info.info.x11.display;
  return true;
}

void SettleXErrors() {
  // SDL puts the earlier handler back when it quits: every error still due comes in first.
  if (Display* display = X11State().sdlDisplay) XSync(display, False);
  ActOnXErrors();
}

void InstallXErrorHandler() {
  if (X11State().handlerInstalled) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcmp(driver, "x11") != 0) return;
  // Xlib keeps one handler for the whole process: it serves every connection, SDL's second one
  // included. The one that was there (SDL's, which puts modes back and ends the process) is
  // never called: no error of the layer's own requests ends the process.
  X11State().previousHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(OnXError));
  XSetIOErrorHandler(OnXIOError);
  X11State().handlerInstalled = true;
}

void DestroyNativeWindow(SDL_Window* native) {
  if (!native) return;
  Display* display;
  unsigned long xwindow;
  if (NativeX11(native, &display, &xwindow)) Remember(xwindow);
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
