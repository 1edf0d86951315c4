// SDL's X11 connection, where the layer needs more than SDL gives, on SDL2 and Xlib: a native
// window's X handles, the window-system events SDL passes on (handed to the files that read them),
// waiting for the connection's input without SDL's own wait, and a bounded first connection (asked
// on a thread of its own) that also says which screen DISPLAY names. Other window systems keep
// SDL's own wait.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "process/layer.h"

namespace layer {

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

void NoteNativeEvent(const SDL_SysWMmsg* message, const char* call) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = message->msg.x11.event;
  NoteNumLock(x);
  NoteWindowDestroyed(x, call);
  NoteFrameExtents(x, call);
}

bool NativeX11(SDL_Window* native, Display** display, unsigned long* xwindow) {
  if (!native) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  State().x11.sdlDisplay = info.info.x11.display;
  return true;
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

}  // namespace layer
