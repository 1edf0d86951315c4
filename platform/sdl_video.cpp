// Starts SDL's video subsystem on first use and shuts it down at exit. On SDL2.
// Says once on stderr why there is no display; leaves every other subsystem alone.
#include <SDL.h>

#include <cstdio>

#include "layer.h"

namespace layer {

bool VideoReady() {
  static int state = 0;  // 0 untried, 1 ready, -1 failed
  if (state == 0) {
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

void VideoShutdown() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace layer
