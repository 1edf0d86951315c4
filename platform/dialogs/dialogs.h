// The dialogs folder's part of the state record (DialogsPart, ResourcesPart: State().dialogs,
// State().resources), for process/layer.h. The resources' form and reader are in
// resource_format.h; the running dialog's record and the dialog files' seams in dialog.h.
#pragma once

#include <map>
#include <vector>

#include "dialogs/resource_format.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace layer {

struct Window;

// A native window is going away: the renderer that presents a dialog's pixels on it goes first
// (sdl_surface.cpp).
void DialogSurfaceGoing(Window* window);

// State().dialogs: dialog_create.cpp, sdl_surface.cpp
struct DialogsPart {
  bool classesRegistered = false;
  // Where the window system has no framebuffer of its own (Wayland): the renderer and texture
  // that present a dialog's pixels, by the native window's SDL id.
  struct Surface {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;  // the texture's
  };
  std::map<unsigned, Surface> surfaces;
};

// State().resources: resources.cpp
struct ResourcesPart {
  bool read = false;
  std::vector<Resource> table;  // the program module's entries, pointing into their data
};

}  // namespace layer
