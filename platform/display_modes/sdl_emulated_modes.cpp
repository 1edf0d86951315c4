// Emulated display modes on SDL2, where the output's mode cannot change (Wayland) or the user
// asks that it never does (CRS_DISPLAY_MODES=emulated on X11): the modes listed are the common
// sizes that fit the output (emulated_modes.h), a granted one is the screen's size as the program
// sees it (and the fullscreen window's client size), and its fullscreen window covers the output
// and shows the picture scaled, aspect kept, black bars around it (gl_mode_emulation.cpp); the
// mouse is mapped back into the picture. Nothing is recorded or guarded: nothing changes. Leaves
// out refresh rates other than the output's, and a mode on another output than the first.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/trace.h"
#include "display_modes/emulated_modes.h"
#include "display_modes/sdl_display.h"
#include "process/layer.h"

namespace layer {
namespace {

// The depths an emulated size is listed at: the offered ones, then the output's own if other.
int EmulatedDepths(int own, int* depths) {
  int count = 0;
  for (int offered : kOfferedDepths) depths[count++] = offered;
  if (!Offered(own, -1)) depths[count++] = own;
  return count;
}

bool FindEmulatedMode(int width, int height, int bits, int frequency, SDL_DisplayMode* found) {
  SDL_DisplayMode m;
  int b;
  for (int n = 0; NthEmulatedMode(n, &m, &b); ++n) {
    if (m.w != width || m.h != height || b != bits) continue;
    if (frequency && m.refresh_rate != frequency) continue;
    *found = m;
    return true;
  }
  return false;
}

// Back from an emulated mode: the window leaves fullscreen at its own outer size.
void LeaveEmulatedFullscreen(Window* w) {
  SDL_SetWindowFullscreen(w->native, 0);
  SDL_SetWindowPosition(w->native, w->x + w->frameLeft, w->y + w->frameTop);
  FitToFrame(w);
}

}  // namespace

// Whether modes are emulated: always on Wayland, where a client cannot change the output's mode;
// on X11 when the user asks for it. `call` is the Win32 call that asks, for the trace.
bool Emulating(const char* call) {
  const char* asked = std::getenv("CRS_DISPLAY_MODES");
  bool emulating =
      CurrentBackend() == Backend::kWayland ||
      (CurrentBackend() == Backend::kX11 && asked && std::strcmp(asked, "emulated") == 0);
  if (emulating && !State().displayModes.grant.emulationSaid) {
    State().displayModes.grant.emulationSaid = true;
    Trace(call, "display modes are emulated");
  }
  return emulating;
}

// The output's own mode (the desktop's: it never changes here), in the output's pixels: a mode is
// a size in pixels. SDL's Wayland driver gives a scaled output's desktop in the desktop's units
// (640x512 for a 1280x1024 output at scale 2) and lists the output's own pixel size first.
bool OutputMode(SDL_DisplayMode* mode) {
  if (SDL_GetDesktopDisplayMode(0, mode) != 0) return false;
  SDL_DisplayMode native;
  if (CurrentBackend() == Backend::kWayland && SDL_GetDisplayMode(0, 0, &native) == 0 &&
      native.w > mode->w && native.h > mode->h &&
      static_cast<long long>(native.w) * mode->h == static_cast<long long>(native.h) * mode->w)
    *mode = native;
  return true;
}

// The n-th emulated mode: each size at each depth, at the output's rate. False past the last.
bool NthEmulatedMode(int n, SDL_DisplayMode* mode, int* bits) {
  SDL_DisplayMode output;
  if (n < 0 || !OutputMode(&output)) return false;
  int depths[3];
  int perSize = EmulatedDepths(BitsPerPixel(output.format), depths);
  std::vector<ModeSize> sizes = EmulatedSizes(output.w, output.h);
  if (n >= static_cast<int>(sizes.size()) * perSize) return false;
  *mode = output;
  mode->w = sizes[n / perSize].width;
  mode->h = sizes[n / perSize].height;
  *bits = depths[n % perSize];
  return true;
}

// The fullscreen window of an emulated mode covers the output in the desktop's own mode. A
// window manager sizes a fullscreen window to the output; on an X server without one nothing
// would, so the window is given the output's placement first.
void ShowEmulatedFullscreen(Window* w) {
  SDL_Rect output;
  if (SDL_GetDisplayBounds(0, &output) == 0) {
    SDL_SetWindowPosition(w->native, output.x, output.y);
    SDL_SetWindowSize(w->native, output.w, output.h);
  }
  SDL_SetWindowFullscreen(w->native, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool EmulatedScreenSize(int* width, int* height) {
  if (!State().displayModes.grant.granted || !State().displayModes.grant.emulated) return false;
  *width = State().displayModes.grant.mode.width;
  *height = State().displayModes.grant.mode.height;
  return true;
}

bool EmulatedClientSize(const Window* w, int* width, int* height) {
  if (!w || w != State().displayModes.grant.fullscreen || !State().displayModes.grant.granted ||
      !State().displayModes.grant.emulated)
    return false;
  *width = State().displayModes.grant.mode.width;
  *height = State().displayModes.grant.mode.height;
  return true;
}

void ToEmulatedClient(const Window* w, int* x, int* y) {
  int width, height, outputWidth, outputHeight;
  if (!EmulatedClientSize(w, &width, &height)) return;
  SDL_GetWindowSize(w->native, &outputWidth, &outputHeight);
  OutputToPicture(Letterbox(width, height, outputWidth, outputHeight), width, height, x, y);
}

// ChangeDisplaySettingsA where modes are emulated: a listed mode is granted, and the screen is
// that size for the program from now on; the output is never asked for anything.
LONG ChangeEmulatedMode(DEVMODEA* devMode, DWORD flags) {
  if (!devMode) {
    if (State().displayModes.grant.fullscreen)
      LeaveEmulatedFullscreen(State().displayModes.grant.fullscreen);
    Window* was = State().displayModes.grant.fullscreen;
    State().displayModes.grant.fullscreen = nullptr;
    State().displayModes.grant.granted = false;
    State().displayModes.grant.emulated = false;
    if (was) ReportSize("ChangeDisplaySettingsA", was, false);
    return DISP_CHANGE_SUCCESSFUL;
  }
  SDL_DisplayMode output;
  if (!OutputMode(&output)) return DISP_CHANGE_FAILED;
  DWORD fields = devMode->dmFields;
  int width = (fields & DM_PELSWIDTH) ? static_cast<int>(devMode->dmPelsWidth) : output.w;
  int height = (fields & DM_PELSHEIGHT) ? static_cast<int>(devMode->dmPelsHeight) : output.h;
  int bits = (fields & DM_BITSPERPEL) ? static_cast<int>(devMode->dmBitsPerPel)
                                      : BitsPerPixel(output.format);
  int frequency = (fields & kDisplayFrequency) ? static_cast<int>(devMode->dmDisplayFrequency) : 0;
  SDL_DisplayMode mode;
  if (!FindEmulatedMode(width, height, bits, frequency, &mode)) return DISP_CHANGE_BADMODE;
  if (flags & kTestOnly) return DISP_CHANGE_SUCCESSFUL;
  Grant(mode);
  State().displayModes.grant.emulated = true;
  State().displayModes.grant.bits = bits;
  // A fullscreen window already there shows the new size: its client changes with it.
  if (Window* w = State().displayModes.grant.fullscreen)
    ReportSize("ChangeDisplaySettingsA", w, false);
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace layer
