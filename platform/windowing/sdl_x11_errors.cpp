// The X error handlers, where the layer needs more than SDL gives, on SDL2 and Xlib. The error
// handler only notes errors; the pump acts on them, so that a native window destroyed by another
// client becomes WM_CLOSE. The I/O error handler is the lost connection: the process ends with a
// status of its own. Other window systems keep SDL's own handling.
#include <SDL.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "process/layer.h"

namespace layer {
namespace {

// A request about a window the layer destroyed may still be on its way from another connection
// (SDL's or a library's), and its error comes back asynchronously, long after the window is gone:
// such an error is no failure of the caller.
bool Gone(XID id) {
  for (unsigned long gone : State().x11.gone)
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
  State().x11.gone[State().x11.nextGone] = xwindow;
  State().x11.nextGone = (State().x11.nextGone + 1) % X11Part::kGoneKept;
}

// Another client destroyed the native window of `w`: as the window manager's close, the window's
// procedure hears WM_CLOSE; what is still done with the window fails or succeeds without a word
// from X, as for a window the layer destroyed itself.
void NativeWindowLost(const char* call, Window* w, unsigned long xwindow, const char* how) {
  if (w->nativeGone) return;
  w->nativeGone = true;
  Remember(xwindow);
  Trace(call, "window 0x%lx of %p %s: it gets WM_CLOSE", xwindow, static_cast<void*>(w->handle),
        how);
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

// The connection to the X server is lost (the server ended, or another client killed the layer's):
// Xlib ends the process once this returns, so it does not return. The desktop's mode is put back
// where the server is still there, and the process ends with a status of its own.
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

// SIGPIPE: a write to a socket whose other end has closed. Where that is SDL's connection, Xlib
// has not yet seen the server close it, and the write came first: it is the lost connection all
// the same. Any other ends the process as the signal does. Async-signal-safe. Once the video has
// shut down there is no connection to look at (its Display is freed): a SIGPIPE then, such as a
// leak report at exit written into a closed pipe, is an ordinary one. A bad read here would be
// fatal beyond its own fault: a sanitizer's report from inside the handler, while the report the
// signal interrupted holds the sanitizer's output lock, waits for that lock for ever.
void OnBrokenPipe(int signal, siginfo_t* info, void* context) {
  if (Display* display = State().x11.sdlDisplay) {
    pollfd connection{ConnectionNumber(display), POLLOUT, 0};
    if (poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR)))
      OnXIOError(display);
  }
  EndAsTheSignalWould(signal, info, context);
}

}  // namespace

void NoteXError(unsigned long resource, unsigned code, unsigned request, unsigned minor) {
  X11Part& x = State().x11;
  if (x.noted >= X11Part::kNotedKept) {
    ++x.dropped;
    return;
  }
  X11Part::NotedError& n = x.notes[x.noted++];
  n.resource = resource;
  n.code = code;
  n.request = request;
  n.minor = minor;
}

void ActOnXErrors(const char* call) {
  X11Part& x = State().x11;
  size_t count = x.noted;
  for (size_t i = 0; i < count; ++i) {
    const X11Part::NotedError& n = x.notes[i];
    bool aboutAWindow = n.code == BadWindow || n.code == BadDrawable;
    if (aboutAWindow && Gone(n.resource)) {
      Trace(call, "request %u.%u about window 0x%lx, which is already gone: ignored", n.request,
            n.minor, n.resource);
      continue;
    }
    if (Window* w = aboutAWindow ? WindowWithX(n.resource) : nullptr) {
      NativeWindowLost(call, w, n.resource, "is gone (an X error says so)");
      continue;
    }
    Trace(call, "the X server refused request %u.%u: error %u, resource 0x%lx", n.request, n.minor,
          n.code, n.resource);
  }
  if (x.dropped) Trace(call, "%zu more X errors passed over", x.dropped);
  x.noted = 0;
  x.dropped = 0;
}

void NoteWindowDestroyed(const XEvent& x, const char* call) {
  if (x.type != DestroyNotify || x.xdestroywindow.event != x.xdestroywindow.window) return;
  if (Gone(x.xdestroywindow.window)) return;
  if (Window* w = WindowWithX(x.xdestroywindow.window))
    NativeWindowLost(call, w, x.xdestroywindow.window, "was destroyed by another client");
}

void SettleXErrors() {
  // SDL puts the earlier handler back when it quits: every error still due comes in first.
  if (Display* display = State().x11.sdlDisplay) XSync(display, False);
  // After WinMain has returned: the teardown's lines name WinMain.
  ActOnXErrors("WinMain");
}

void InstallXErrorHandler() {
  if (State().x11.handlerInstalled) return;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcmp(driver, "x11") != 0) return;
  // Xlib keeps one handler for the whole process: it serves every connection, SDL's second one
  // included. The one that was there (SDL's, which puts modes back and ends the process) is
  // never called: no error of the layer's own requests ends the process.
  State().x11.previousHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(OnXError));
  XSetIOErrorHandler(OnXIOError);
  State().x11.pipeWatched = TakeOverEndingSignal(SIGPIPE, OnBrokenPipe);
  State().x11.handlerInstalled = true;
}

void DestroyNativeWindow(SDL_Window* native) {
  if (!native) return;
  Display* display;
  unsigned long xwindow;
  if (NativeX11(native, &display, &xwindow)) Remember(xwindow);
  if (KeepFramedWaylandWindow(native)) return;
  SDL_DestroyWindow(native);
}

}  // namespace layer
