// The seams between the display-mode files on SDL2: sdl_display.cpp (the display's own modes,
// ChangeDisplaySettingsA, EnumDisplaySettingsA) and sdl_emulated_modes.cpp (the modes emulated
// where the output's cannot change). Only those files include it.
#pragma once
#include <SDL.h>

#include "win32.h"

namespace layer {

struct Window;  // windowing/windowing.h

constexpr DWORD kDisplayFrequency = 0x00400000;              // DM_DISPLAYFREQUENCY
constexpr DWORD kTestOnly = 0x00000002;                      // CDS_TEST
constexpr DWORD kRegistrySettings = static_cast<DWORD>(-2);  // ENUM_REGISTRY_SETTINGS

// The depths every resolution is offered at, whatever depth the display runs: as Win32's
// implementations on X11 do, a program asking for 16 bits gets its resolution on a 24-bit display
// (and 32 on a 16-bit one); the pixel format it then chooses still follows what it asks.
constexpr int kOfferedDepths[] = {32, 16};

// Whether `bits` is offered on a display of `displayBits`: an offered depth, or its own.
bool Offered(int bits, int displayBits);

// ---- the grant (sdl_display.cpp) ----
// The granted mode as SDL takes it.
SDL_DisplayMode GrantedMode();
// Notes `mode` as the granted one.
void Grant(const SDL_DisplayMode& mode);
// "32 bits per pixel" is 8 bits of red, green and blue in a 32-bit pixel: a 24-deep display.
int BitsPerPixel(Uint32 format);

// ---- emulated modes (sdl_emulated_modes.cpp) ----
// Whether modes are emulated: always on Wayland, where a client cannot change the output's mode;
// on X11 when the user asks for it. `call` is the Win32 call that asks, for the trace.
bool Emulating(const char* call);
// The output's own mode (the desktop's: it never changes here), in the output's pixels.
bool OutputMode(SDL_DisplayMode* mode);
// The n-th emulated mode: each size at each depth, at the output's rate. False past the last.
bool NthEmulatedMode(int n, SDL_DisplayMode* mode, int* bits);
// The fullscreen window of an emulated mode covers the output in the desktop's own mode.
void ShowEmulatedFullscreen(Window* w);
// ChangeDisplaySettingsA where modes are emulated: a listed mode is granted, and the screen is
// that size for the program from now on; the output is never asked for anything.
LONG ChangeEmulatedMode(DEVMODEA* devMode, DWORD flags);

}  // namespace layer
