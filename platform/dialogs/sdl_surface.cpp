// The dialog manager's pixels on screen: a native window's size and a 0x00RRGGBB picture of it
// presented through SDL's window surface. On SDL2. Leaves out partial updates: a repaint presents
// the whole window.
#include <SDL.h>

#include "process/layer.h"

namespace layer {

void PrepareDialogSurfaces() {
  // Left to itself SDL backs a window surface with an accelerated renderer and re-creates the X
  // window for it, which loses the window's class name; the window system's own framebuffer
  // (shared memory images) needs neither.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

bool SurfaceSize(Window* window, int* width, int* height) {
  if (!window || !window->native) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->native);
  if (!surface) return false;
  *width = surface->w;
  *height = surface->h;
  return true;
}

void PresentPixels(Window* window, const uint32_t* pixels, int width, int height) {
  SDL_Surface* surface = window && window->native ? SDL_GetWindowSurface(window->native) : nullptr;
  if (!surface) return;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
  if (!picture) return;
  SDL_BlitSurface(picture, nullptr, surface, nullptr);
  SDL_FreeSurface(picture);
  SDL_UpdateWindowSurface(window->native);
}

}  // namespace layer
