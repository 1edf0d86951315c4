// Starts SDL's video subsystem on first use and shuts it down at exit. On SDL2.
// Says once on stderr why there is no display; leaves every other subsystem alone.
#include <SDL.h>

#include <malloc.h>

#ifdef CRS_KEEP_DRIVERS_LOADED
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

#include <cstdio>

#include "layer.h"

namespace layer {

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      state = 1;
    } else {
      state = -1;
      std::fprintf(stderr, "No display available: %s\n", SDL_GetError());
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
