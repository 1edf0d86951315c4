// What the layer asks of X11 for its native windows, on Xlib: the program's name, process id and
// icon on every window, the visual, whether a window is viewable, and the window manager's frame:
// asked for (EWMH's _NET_REQUEST_FRAME_EXTENTS) and waited for on its PropertyNotify with a time
// limit where the manager offers the request, read once the window is mapped where it does not.
// Atoms are interned once per connection. Other window systems have none of these.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/trace.h"
#include "process/layer.h"
#include "window_icon.inc"  // made at build time from the program's icons

namespace layer {
namespace {

// A window manager answers within milliseconds; this one is taken as never answering.
const int kFrameWaitMilliseconds = 200;

void InternAtoms(Display* display) {
  if (State().x11.atomsOf == display) return;
  State().x11.supportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  State().x11.supported = XInternAtom(display, "_NET_SUPPORTED", False);
  State().x11.frameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  State().x11.requestFrameExtents = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  State().x11.wmPid = XInternAtom(display, "_NET_WM_PID", False);
  State().x11.wmIcon = XInternAtom(display, "_NET_WM_ICON", False);
  State().x11.atomsOf = display;
}

// Up to `count` 32-bit items of a window's property of that type; false when it has fewer.
bool ReadLongs(Display* display, ::Window xwindow, Atom property, Atom type, unsigned long count,
               long* values) {
  Atom actualType;
  int format;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, xwindow, property, 0, static_cast<long>(count), False, type,
                         &actualType, &format, &got, &after, &data) != Success)
    return false;
  bool found = data && format == 32 && got == count;
  if (found) std::memcpy(values, data, count * sizeof(long));
  if (data) XFree(data);
  return found;
}

bool ReadExtents(Display* display, ::Window xwindow, Window* w) {
  long value[4];
  if (!ReadLongs(display, xwindow, State().x11.frameExtents, XA_CARDINAL, 4, value)) return false;
  w->frameLeft = static_cast<int>(value[0]);
  w->frameRight = static_cast<int>(value[1]);
  w->frameTop = static_cast<int>(value[2]);
  w->frameBottom = static_cast<int>(value[3]);
  return true;
}

bool HasWindowManager(Display* display) {
  long check;
  return State().x11.supportingWmCheck != None &&
         ReadLongs(display, DefaultRootWindow(display), State().x11.supportingWmCheck, XA_WINDOW, 1,
                   &check);
}

// Whether the manager lists `atom` in _NET_SUPPORTED.
bool ManagerSupports(Display* display, Atom atom) {
  Atom actualType;
  int format;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), State().x11.supported, 0, 4096, False,
                         XA_ATOM, &actualType, &format, &got, &after, &data) != Success)
    return false;
  bool found = false;
  if (data && format == 32) {
    const long* atoms = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < got && !found; ++i) found = static_cast<Atom>(atoms[i]) == atom;
  }
  if (data) XFree(data);
  return found;
}

struct Awaited {
  ::Window window;
  Atom property;
  bool seen;
};

// Looks through the queue without taking anything from it: the event stays SDL's.
Bool NoteReply(Display*, XEvent* event, XPointer argument) {
  Awaited* awaited = reinterpret_cast<Awaited*>(argument);
  if (event->type == PropertyNotify && event->xproperty.window == awaited->window &&
      event->xproperty.atom == awaited->property)
    awaited->seen = true;
  return False;
}

// Waits until the manager's PropertyNotify for the frame extents is queued, at most the limit.
bool AwaitExtentsChange(Display* display, ::Window xwindow) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFrameWaitMilliseconds);
  Awaited awaited{xwindow, State().x11.frameExtents, false};
  for (;;) {
    XEvent unused;
    XCheckIfEvent(display, &unused, NoteReply, reinterpret_cast<XPointer>(&awaited));
    if (awaited.seen) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
    XEventsQueued(display, QueuedAfterReading);
  }
}

}  // namespace

void NameOnTheDesktop(SDL_Window* native) {
  // Docks and window lists group a program's windows by their class and match it to the menu
  // entry's StartupWMClass: every window carries the program's name, not its Win32 class. SDL
  // 2.26 reads its class name once, at video start, so the layer sets the hint itself while the
  // window is still unmapped; the process id and the icon go with it.
  Display* display;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow)) return;
  InternAtoms(display);
  XClassHint hint;
  hint.res_name = const_cast<char*>(CRS_PROGRAM_NAME);
  hint.res_class = const_cast<char*>(CRS_PROGRAM_NAME);
  XSetClassHint(display, xwindow, &hint);
  long pid = static_cast<long>(getpid());
  XChangeProperty(display, xwindow, State().x11.wmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // Format-32 properties travel as longs in Xlib.
  static const std::vector<long>* icon =
      new std::vector<long>(std::begin(kWindowIcon), std::end(kWindowIcon));
  XChangeProperty(display, xwindow, State().x11.wmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon->data()),
                  static_cast<int>(icon->size()));
}

bool Viewable(SDL_Window* native) {
  Display* display;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow)) return true;
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, xwindow, &attributes) && attributes.map_state == IsViewable;
}

unsigned long VisualOf(SDL_Window* native) {
  Display* display;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow)) return 0;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes) || !attributes.visual) return 0;
  return XVisualIDFromVisual(attributes.visual);
}

void AskFrame(Window* w) {
  // Asked for before the window is first mapped, so that the client can be sized for the outer
  // size asked for without a visible resize.
  Display* display;
  unsigned long xwindow;
  w->frameAwaited = false;
  if (!NativeX11(w->native, &display, &xwindow)) return;
  InternAtoms(display);
  if (!HasWindowManager(display)) return;
  if (!ManagerSupports(display, State().x11.requestFrameExtents)) {
    // Asking a manager that does not offer the request (KWin) costs the whole wait and gives
    // nothing: the frame is read once the manager has mapped the window and set it.
    w->frameAwaited = true;
    return;
  }
  // The reply is a change of the window's property: make sure the connection hears of it.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, xwindow, &attributes) &&
      !(attributes.your_event_mask & PropertyChangeMask))
    XSelectInput(display, xwindow, attributes.your_event_mask | PropertyChangeMask);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = xwindow;
  e.xclient.message_type = State().x11.requestFrameExtents;
  e.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
  if (ReadExtents(display, xwindow, w)) return;  // answered already
  if (AwaitExtentsChange(display, xwindow) && ReadExtents(display, xwindow, w)) return;
  // A manager that sets the frame only as it maps the window (fluxbox) is heard of later.
  w->frameAwaited = true;
  if (!State().x11.frameTimeoutSaid) {
    State().x11.frameTimeoutSaid = true;
    Trace("ShowWindow",
          "the window manager did not answer _NET_REQUEST_FRAME_EXTENTS within %d ms: the window "
          "is sized for its frame once the manager sets it",
          kFrameWaitMilliseconds);
  }
}

bool ReadAwaitedFrame(Window* w) {
  Display* display;
  unsigned long xwindow;
  if (!w->frameAwaited || !NativeX11(w->native, &display, &xwindow)) return false;
  InternAtoms(display);
  if (!ReadExtents(display, xwindow, w)) return false;
  w->frameAwaited = false;
  return true;
}

void NoteFrameExtents(const XEvent& x, const char* call) {
  if (x.type != PropertyNotify || State().x11.atomsOf != x.xproperty.display ||
      x.xproperty.atom != State().x11.frameExtents || x.xproperty.state != PropertyNewValue)
    return;
  for (HWND handle : AllWindows()) {
    Window* w = FindWindow(handle);
    Display* display;
    unsigned long xwindow;
    if (!w || !w->frameAwaited || !NativeX11(w->native, &display, &xwindow) ||
        xwindow != x.xproperty.window)
      continue;
    if (!ReadAwaitedFrame(w)) continue;
    FitToFrame(w);
    ReportSize(call, w, false);
  }
}

}  // namespace layer
