// The Wayland session, on SDL2 and libwayland-client: whether the compositor WAYLAND_DISPLAY
// names answers (asked on a thread of its own, with a time limit), the app id SDL gives every
// window, a native window's Wayland display, and a fixed size said to the compositor. Other
// window systems have none of these.
#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "process/layer.h"

namespace layer {

int ProbeWayland(int seconds) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return kNoCompositor;
  // libwayland waits for the compositor's answer without a limit, as Xlib does: a thread of its
  // own asks (connect and one round trip), and one still waiting when the time is up is left to
  // wait (ProbeDisplay does the same for X).
  struct Probe {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int result = kNoCompositor;
  };
  auto probe = std::make_shared<Probe>();
  try {
    std::thread([probe] {
      int result = kNoCompositor;
      if (wl_display* display = wl_display_connect(nullptr)) {
        if (wl_display_roundtrip(display) >= 0) result = kCompositorAnswered;
        wl_display_disconnect(display);
      }
      std::lock_guard<std::mutex> hold(probe->lock);
      probe->result = result;
      probe->done = true;
      probe->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return kNoCompositor;
  }
  std::unique_lock<std::mutex> hold(probe->lock);
  if (!probe->answered.wait_for(hold, std::chrono::seconds(seconds), [&] { return probe->done; }))
    return kCompositorSilent;
  return probe->result;
}

bool StartWaylandVideo() {
  // SDL 2.26 reads the app id once, as its Wayland driver starts, from its environment alone (no
  // hint): docks match it to the desktop file, which is named for the program. The user's own
  // setting is put back once the driver has read it.
  const char* kAppId = "SDL_VIDEO_WAYLAND_WMCLASS";
  const char* before = std::getenv(kAppId);
  std::string kept = before ? before : "";
  setenv(kAppId, CRS_PROGRAM_NAME, 1);
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (before)
    setenv(kAppId, kept.c_str(), 1);
  else
    unsetenv(kAppId);
  return started;
}

bool NativeWayland(SDL_Window* native, wl_display** display) {
  if (!native) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  *display = info.info.wl.display;
  return true;
}

bool KeepFramedWaylandWindow(SDL_Window* native) {
  wl_display* display;
  if (!NativeWayland(native, &display)) return false;
  // SDL hides a libdecor frame without destroying it (a window of plain xdg-shell loses its
  // toplevel as it hides), so a toplevel still there once hidden is such a frame's.
  SDL_HideWindow(native);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(native, &info) || !info.info.wl.xdg_toplevel) return false;
  Trace("DestroyWindow", "the window's libdecor frame stays, hidden, until the video ends");
  return true;
}

void EndIfWaylandLost() {
  wl_display* display = nullptr;
  for (HWND handle : AllWindows()) {
    Window* w = FindWindow(handle);
    if (w && w->native && NativeWayland(w->native, &display)) break;
    display = nullptr;
  }
  if (!display || wl_display_get_error(display) == 0) return;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::fprintf(stderr,
               "Lost the connection to the Wayland compositor \"%s\": the program ends (exit "
               "status %d)\n",
               name ? name : "", kExitDisplayLost);
  std::fflush(stderr);
  // The output's mode was never changed: there is nothing of the desktop's to put back. The log
  // is a whole page after every line, as when the X display is lost.
  _exit(kExitDisplayLost);
}

void KeepFixedSize(SDL_Window* native) {
  // A window that cannot be resized says so with a minimum and a maximum size of its own size,
  // which is how a Wayland compositor knows a dialog: a tiling one floats it rather than giving it
  // a tile. SDL 2.26 says so only when a window stops being resizable, not when its shell surface
  // is made (as it is shown), so the layer says it once shown, before its first picture.
  wl_display* display;
  if (!NativeWayland(native, &display) || (SDL_GetWindowFlags(native) & SDL_WINDOW_RESIZABLE))
    return;
  int width = 0, height = 0;
  SDL_GetWindowSize(native, &width, &height);
  SDL_SetWindowMinimumSize(native, width, height);
  SDL_SetWindowMaximumSize(native, width, height);
}

}  // namespace layer
