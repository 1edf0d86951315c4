// The dialog manager's pixels on screen: a native window's size and a 0x00RRGGBB picture of it
// presented through SDL's window surface. On SDL2: on X11 the window system's own framebuffer,
// on Wayland (which has none in SDL 2.26) a texture SDL's renderer draws. Leaves out partial
// updates: a repaint presents the whole window.
#include <SDL.h>

#include "process/layer.h"

namespace layer {

void PrepareDialogSurfaces() {
  // Left to itself SDL backs a window surface with an accelerated renderer and re-creates the X
  // window for it, which loses the window's class name; the window system's own framebuffer
  // (shared memory images) needs neither. SDL's Wayland driver has no framebuffer of its own:
  // there the renderer draws the picture as a texture, pixel for pixel (the app id, SDL's own,
  // survives the re-creation).
  bool wayland = CurrentBackend() == Backend::kWayland;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, wayland ? "1" : "0");
}

bool SurfaceSize(Window* window, int* width, int* height) {
  if (!window || !window->native) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->native);
  if (!surface) return false;
  KeepDriversLoaded();  // a surface SDL's renderer draws loads the OpenGL driver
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
  NotePresented(window);
}

}  // namespace layer
