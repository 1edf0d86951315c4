// The dialog manager's pixels on screen: a native window's size and a 0x00RRGGBB picture of it.
// On SDL2: on X11 through the window surface, the window system's own framebuffer; on Wayland
// (which has none in SDL 2.26) as a texture SDL's renderer draws, pixel for pixel into the
// window's buffer, which has the output's scale: as many pixels per unit of the window as the
// output's scale says, so the dialog manager paints it at that scale and it shows crisp. Leaves
// out partial updates: a repaint presents the whole window.
#include <SDL.h>

#include "dialogs/dialog.h"

namespace layer {
namespace {

bool OnWayland() {
  return CurrentBackend() == Backend::kWayland;
}

// The renderer and texture of a window on Wayland, made on first use, the texture at the size
// given; null when SDL cannot make them.
DialogsPart::Surface* RendererSurface(Window* window, int width, int height) {
  auto& surface = State().dialogs.surfaces[window->nativeId];
  if (!surface.renderer) {
    surface.renderer = SDL_CreateRenderer(window->native, -1, 0);
    if (!surface.renderer) {
      Trace("DialogBoxParamA", "SDL cannot draw the dialog: %s", SDL_GetError());
      State().dialogs.surfaces.erase(window->nativeId);
      return nullptr;
    }
    KeepDriversLoaded();  // the renderer loads the OpenGL driver
  }
  if (surface.texture && (surface.width != width || surface.height != height)) {
    SDL_DestroyTexture(surface.texture);
    surface.texture = nullptr;
  }
  if (!surface.texture) {
    surface.texture = SDL_CreateTexture(surface.renderer, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!surface.texture) return nullptr;
    surface.width = width;
    surface.height = height;
  }
  return &surface;
}

}  // namespace

void PrepareDialogSurfaces() {
  // Left to itself SDL backs a window surface with an accelerated renderer and re-creates the X
  // window for it, which loses the window's class name; the window system's own framebuffer
  // (shared memory images) needs neither.
  if (!OnWayland()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

bool SurfaceSize(Window* window, int* width, int* height) {
  if (!window || !window->native) return false;
  if (OnWayland()) {
    SDL_GetWindowSizeInPixels(window->native, width, height);
    return *width > 0 && *height > 0;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window->native);
  if (!surface) return false;
  *width = surface->w;
  *height = surface->h;
  return true;
}

void PresentPixels(Window* window, const uint32_t* pixels, int width, int height) {
  if (!window || !window->native) return;
  if (OnWayland()) {
    auto* surface = RendererSurface(window, width, height);
    if (!surface) return;
    SDL_UpdateTexture(surface->texture, nullptr, pixels, width * 4);
    SDL_RenderClear(surface->renderer);
    SDL_RenderCopy(surface->renderer, surface->texture, nullptr, nullptr);
    SDL_RenderPresent(surface->renderer);
    NotePresented(window);
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window->native);
  if (!surface) return;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
  if (!picture) return;
  SDL_BlitSurface(picture, nullptr, surface, nullptr);
  SDL_FreeSurface(picture);
  SDL_UpdateWindowSurface(window->native);
  NotePresented(window);
}

void DialogSurfaceGoing(Window* window) {
  if (!window) return;
  auto found = State().dialogs.surfaces.find(window->nativeId);
  if (found == State().dialogs.surfaces.end()) return;
  if (found->second.texture) SDL_DestroyTexture(found->second.texture);
  if (found->second.renderer) SDL_DestroyRenderer(found->second.renderer);
  State().dialogs.surfaces.erase(found);
}

}  // namespace layer
