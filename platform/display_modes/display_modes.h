// The display-modes folder's part of the layer: the calls the other folders make of it, and the
// part of the state record its files keep (DisplayModesPart, State().displayModes). The restore of
// the desktop's mode and the endings that use it are in mode_restore.h. Stands on core/ alone.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include "display_modes/mode_restore.h"

struct _XDisplay;  // Xlib's Display

namespace layer {

struct Window;  // windowing/windowing.h

// ---- display modes (sdl_display.cpp) ----
// A new WS_POPUP window takes a granted fullscreen mode, if one is waiting.
void AdoptFullscreenWindow(Window* window);
void FullscreenWindowGoing(Window* window);
// At every pump of events: what RandR said of the mode since, and a guardian that died replaced.
void DisplayModePump(const char* call);
// An emulated mode (sdl_emulated_modes.cpp, its arithmetic in emulated_modes.h): the output's
// own mode never changes, and the fullscreen window shows the granted size's picture scaled to
// the output. While one is granted, the screen is of its size; its fullscreen window's client too.
bool EmulatedScreenSize(int* width, int* height);
bool EmulatedClientSize(const Window* window, int* width, int* height);
// A point of the window's native client area, in its emulated client's pixels (unchanged for a
// window that shows no emulated mode).
void ToEmulatedClient(const Window* window, int* x, int* y);

// ---- display modes' part of the state record ----

// State().displayModes: display_modes/
struct DisplayModesPart {
  // sdl_display.cpp, sdl_emulated_modes.cpp: the mode ChangeDisplaySettingsA granted
  struct Grant {
    bool granted = false;  // a fullscreen mode is granted and not yet reset
    struct Mode {          // the granted one: SDL's SDL_DisplayMode, field by field
      uint32_t format;
      int width, height, refresh;
      void* driverData;
    } mode{};
    Window* fullscreen = nullptr;  // the popup that took it
    bool watching = false;         // the watch on SDL's window events is in place
    bool givesBack = false;        // SDL gives its desktop back on losing the focus (its hint)
    bool emulated = false;         // the granted mode is emulated: the output keeps its own
    int bits = 0;                  // the depth an emulated mode was granted at
    bool emulationSaid = false;    // the trace said that modes are emulated
  } grant;
  struct Restore {  // x11_*.cpp of this folder: the wire, the desktop record, the restore, the
                    // checks
    // The desktop and the restore's requests live in a mapping of their own (MAP_SHARED), not
    // here: the guardian, a fork, must see what the program writes there after the fork.
    RestoreRecord* record = nullptr;
    _XDisplay* x = nullptr;            // Xlib, main thread only: recording and the checks
    RawConnection side;                // the program's restore
    _XDisplay* sideDisplay = nullptr;  // the Xlib connection under `side`
    pid_t owner = 0;                   // the process that recorded
    int eventBase = 0;                 // RandR's events on `x`
    // Every connection opened for hand-encoded requests (OpenRawConnection): never closed
    // through Xlib, each stays reachable here. At most kMaxRawConnections (mode_restore.h says
    // what counts and what happens past it).
    _XDisplay* raw[kMaxRawConnections] = {};
    int rawCount = 0;
    // The user's settings, kept while SDL gives the CRTC its own idea of the desktop.
    ScreenConfig kept{};
    bool keeping = false;
  } restore;
  // mode_endings.cpp, mode_guardian.cpp. The signal handlers read it: plain data, made (State())
  // before the first handler is installed and never freed, so a handler needs no allocation and
  // no lock.
  struct Endings {
    bool hooked = false;
    struct sigaction previous[NSIG] = {};  // the handlers before the layer's (close ones too)
    int guardian = -1;                     // the program's end of the socket the guardian waits on
  } endings;
};

}  // namespace layer
