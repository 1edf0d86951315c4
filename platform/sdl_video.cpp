// Starts SDL's video subsystem on first use and shuts it down at exit. On SDL2.
// Says once on stderr why there is no display; SDL's drivers that draw nowhere count as none unless
// SDL_VIDEODRIVER asks for them. Leaves every other subsystem alone.
#include <SDL.h>
#include <malloc.h>

#ifdef CRS_KEEP_DRIVERS_LOADED
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer.h"

namespace layer {
namespace {

// The drivers that show nothing on a screen serve only a run that names them in
// SDL_VIDEODRIVER (tests that need a context and no window system).
bool ShowsWindows() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked && std::strstr(asked, driver);
}

}  // namespace

bool VideoReady() {
  static int state = 0;  // 0 untried, 1 ready, -1 failed
  if (state == 0) {
    // Mesa's llvmpipe allocates and frees a large state block for every draw, and each glyph
    // drawn from a bitmap display list is a draw of its own. With glibc's default trim
    // threshold every free hands those pages back to the kernel and the next draw faults them
    // in again, which makes text from glyph lists about four times dearer. Keeping freed memory
    // in the process costs no more than its peak use.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click on a window that is not yet active both activates it and reaches it, as on the
    // platform. Left to itself, SDL's X11 driver drops a button press that comes within 10 ms
    // of the window gaining the focus: the very click that gave it the focus under a
    // click-to-focus window manager, or a person's first click on a dialog that just appeared.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      state = -1;
      std::fprintf(stderr, "No display available: %s\n", SDL_GetError());
    } else if (!ShowsWindows()) {
      // SDL falls back to a driver that draws nowhere when no window system answers; a run
      // there would wait for input that no one can give.
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      state = -1;
      const char* x = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      std::fprintf(stderr,
                   "No display available: no X11 or Wayland display could be opened "
                   "(DISPLAY %s%s%s, WAYLAND_DISPLAY %s%s%s)\n",
                   x ? "\"" : "", x ? x : "unset", x ? "\"" : "", wayland ? "\"" : "",
                   wayland ? wayland : "unset", wayland ? "\"" : "");
    } else {
      state = 1;
      InstallXErrorHandler();
      // The window system's own events carry what SDL's leave out: X's modifier state in a key
      // event, which says whether Num Lock is on (sdl_events.cpp).
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
  }
  return state == 1;
}

#ifdef CRS_KEEP_DRIVERS_LOADED
// Sanitizer builds only: the OpenGL driver modules stay mapped until the process ends, so that a
// leak checker running at exit can still name the code that made an allocation.
static int KeepDriverLoaded(struct dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  if (path && (strstr(path, "/dri/") || strstr(path, "libgallium") || strstr(path, "libGLX_") ||
               strstr(path, "libLLVM")))
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
#endif

void VideoShutdown() {
#ifdef CRS_KEEP_DRIVERS_LOADED
  dl_iterate_phdr(KeepDriverLoaded, nullptr);
#endif
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace layer
