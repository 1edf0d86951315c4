// What the layer asks of X11 for its native windows, on Xlib: the class hint, the visual, and the
// window manager's frame (EWMH's _NET_REQUEST_FRAME_EXTENTS), waited for on its PropertyNotify with
// a time limit. Atoms are interned once per connection. Other window systems have none of these.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstring>

#include "layer.h"
#include "trace.h"

namespace layer {
namespace {

// A window manager answers within milliseconds; this one is taken as never answering.
const int kFrameWaitMilliseconds = 200;

LayerState::X11& X11State() {
  return State().x11;
}

void InternAtoms(Display* display) {
  if (X11State().atomsOf == display) return;
  X11State().supportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  X11State().frameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  X11State().requestFrameExtents = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  X11State().atomsOf = display;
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
  if (!ReadLongs(display, xwindow, X11State().frameExtents, XA_CARDINAL, 4, value)) return false;
  w->frameLeft = static_cast<int>(value[0]);
  w->frameRight = static_cast<int>(value[1]);
  w->frameTop = static_cast<int>(value[2]);
  w->frameBottom = static_cast<int>(value[3]);
  return true;
}

bool HasWindowManager(Display* display) {
  long check;
  return X11State().supportingWmCheck != None &&
         ReadLongs(display, DefaultRootWindow(display), X11State().supportingWmCheck, XA_WINDOW, 1,
                   &check);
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
  Awaited awaited{xwindow, X11State().frameExtents, false};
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

void SetClassHint(SDL_Window* native, const std::string& className) {
  // The X11 class hint carries the registered class name, as the platform's class name is what
  // tools (and window managers' rules) see. SDL 2.26 reads its class name once, at video start,
  // so the layer sets the hint itself while the window is still unmapped.
  Display* display;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow)) return;
  XClassHint hint;
  hint.res_name = const_cast<char*>(className.c_str());
  hint.res_class = const_cast<char*>(className.c_str());
  XSetClassHint(display, xwindow, &hint);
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
  if (!NativeX11(w->native, &display, &xwindow)) return;
  InternAtoms(display);
  if (!HasWindowManager(display)) return;
  // The reply is a change of the window's property: make sure the connection hears of it.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, xwindow, &attributes) &&
      !(attributes.your_event_mask & PropertyChangeMask))
    XSelectInput(display, xwindow, attributes.your_event_mask | PropertyChangeMask);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = xwindow;
  e.xclient.message_type = X11State().requestFrameExtents;
  e.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
  if (ReadExtents(display, xwindow, w)) return;  // answered already
  if (AwaitExtentsChange(display, xwindow) && ReadExtents(display, xwindow, w)) return;
  if (!X11State().frameTimeoutSaid) {
    X11State().frameTimeoutSaid = true;
    Trace("ShowWindow",
          "the window manager did not answer _NET_REQUEST_FRAME_EXTENTS within %d ms: the window "
          "is sized without its frame",
          kFrameWaitMilliseconds);
  }
}

}  // namespace layer
