// Display modes on SDL2: ChangeDisplaySettingsA and EnumDisplaySettingsA for the primary display.
// A granted mode is taken by the next WS_POPUP window, which SDL makes a real fullscreen window in
// that mode; like a temporary change on Windows, the mode never outlives the program: the reset
// call, the focus going to another program, and every ending of the process put back the desktop
// recorded before the change (mode_restore.h), and leave a mode the user set alone. A mode whose
// restore cannot be promised (no guardian) is refused. Permanent (registry) changes and other
// displays are left out.
// Where the output's mode cannot change (Wayland), or the user asks that it never does
// (CRS_DISPLAY_MODES=emulated on X11), every mode is emulated (sdl_emulated_modes.cpp).
#include <SDL.h>

#include <cstddef>
#include <cstring>

#include "core/faults.h"
#include "core/trace.h"
#include "display_modes/mode_restore.h"
#include "display_modes/sdl_display.h"
#include "process/layer.h"

namespace layer {
namespace {

// SDL gives the desktop its mode back when the fullscreen window loses the focus (and puts the
// granted one on again when it comes back), but only its own idea of the desktop: the mode that
// was on when its video started, which is another instance's mode where one was fullscreen then,
// and never the size of a screen larger than its mode. So SDL does it only while the layer's
// mode is on (the hint follows what every pump saw: a mode the user, or another instance's
// ending, put on is left alone), and the layer puts the recorded desktop back whole on the
// event's heels (a watch runs once SDL has done its part). The grant holds on, so the restore
// stays armed for the endings.
void FollowTheMode() {
  bool givesBack = ModeLastSeenOurs();
  if (givesBack == State().displayModes.grant.givesBack) return;
  State().displayModes.grant.givesBack = givesBack;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, givesBack ? "1" : "0");
}

int WatchFullscreen(void*, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT || !State().displayModes.grant.granted ||
      !State().displayModes.grant.fullscreen)
    return 0;
  if (SDL_GetWindowFromID(event->window.windowID) != State().displayModes.grant.fullscreen->native)
    return 0;
  if (event->window.event != SDL_WINDOWEVENT_FOCUS_LOST &&
      event->window.event != SDL_WINDOWEVENT_MINIMIZED)
    return 0;
  SDL_DisplayMode sdls;
  if (State().displayModes.grant.givesBack && SDL_GetDesktopDisplayMode(0, &sdls) == 0 &&
      SdlsDesktopIsOff(sdls.w, sdls.h)) {
    Trace("ChangeDisplaySettingsA", "the focus went elsewhere: the recorded desktop goes back on");
    RestoreDesktop(false);
    ArmRestore(State().displayModes.grant.mode.width, State().displayModes.grant.mode.height,
               State().displayModes.grant.mode.refresh);
  }
  FollowTheMode();
  return 0;
}

bool FindMode(int width, int height, int bits, int frequency, SDL_DisplayMode* found) {
  int count = SDL_GetNumDisplayModes(0);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if (m.w != width || m.h != height || !Offered(bits, BitsPerPixel(m.format))) continue;
    if (frequency && m.refresh_rate != frequency) continue;
    // The display's own depth first, where it has the resolution at more than one.
    if (!any || BitsPerPixel(m.format) == bits) *found = m;
    any = true;
    if (BitsPerPixel(m.format) == bits) return true;
  }
  return any;
}

// The enumerated modes: each of the display's modes at every offered depth (and at its own),
// each size, depth and rate once. False past the last.
bool NthMode(int n, SDL_DisplayMode* mode, int* bits) {
  int count = SDL_GetNumDisplayModes(0);
  int listed = 0;
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    int own = BitsPerPixel(m.format);
    int depths[3] = {kOfferedDepths[0], kOfferedDepths[1], own};
    for (int d = 0; d < 3; ++d) {
      if (d == 2 && (own == depths[0] || own == depths[1])) break;
      bool seen = false;  // an earlier mode of the same size and rate at this depth
      for (int j = 0; j < i && !seen; ++j) {
        SDL_DisplayMode earlier;
        if (SDL_GetDisplayMode(0, j, &earlier) != 0) continue;
        seen = earlier.w == m.w && earlier.h == m.h && earlier.refresh_rate == m.refresh_rate &&
               Offered(depths[d], BitsPerPixel(earlier.format));
      }
      if (seen) continue;
      if (listed++ == n) {
        *mode = m;
        *bits = depths[d];
        return true;
      }
    }
  }
  return false;
}

void FillDevMode(const SDL_DisplayMode& m, int bits, DEVMODEA* dm) {
  WORD extra = dm->dmDriverExtra;
  std::memset(dm, 0, sizeof *dm);
  std::memcpy(dm->dmDeviceName, "DISPLAY1", 9);
  dm->dmSpecVersion = 0x0401;
  dm->dmSize = sizeof *dm;
  dm->dmDriverExtra = extra;
  dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | kDisplayFrequency;
  dm->dmBitsPerPel = static_cast<DWORD>(bits);
  dm->dmPelsWidth = static_cast<DWORD>(m.w);
  dm->dmPelsHeight = static_cast<DWORD>(m.h);
  dm->dmDisplayFrequency = static_cast<DWORD>(m.refresh_rate);
}

// The recorded restore speaks X11's RandR; on any other window system SDL keeps the mode alone.
bool OnX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return true;
  Trace("ChangeDisplaySettingsA", "no X11 display: the desktop mode is left to SDL");
  return false;
}

// SDL leaves fullscreen and puts its own idea of the desktop mode on; where the mode on is not
// the layer's, the user's own goes back on after it.
void LeaveFullscreen(Window* w, bool ours) {
  if (!w || !w->native) return;
  if (!ours) KeepUsersMode();
  SDL_SetWindowFullscreen(w->native, 0);
  if (!ours) PutUsersModeBack();
}

}  // namespace

// The granted mode as SDL takes it.
SDL_DisplayMode GrantedMode() {
  const DisplayModesPart::Grant::Mode& m = State().displayModes.grant.mode;
  return SDL_DisplayMode{m.format, m.width, m.height, m.refresh, m.driverData};
}

void Grant(const SDL_DisplayMode& mode) {
  State().displayModes.grant.granted = true;
  State().displayModes.grant.mode = {mode.format, mode.w, mode.h, mode.refresh_rate,
                                     mode.driverdata};
}

// "32 bits per pixel" is 8 bits of red, green and blue in a 32-bit pixel: a 24-deep display.
int BitsPerPixel(Uint32 format) {
  if (SDL_BITSPERPIXEL(format) == 24 && SDL_BYTESPERPIXEL(format) == 4) return 32;
  return SDL_BITSPERPIXEL(format);
}

bool Offered(int bits, int displayBits) {
  for (int offered : kOfferedDepths)
    if (bits == offered) return true;
  return bits == displayBits;
}

void DisplayModePump(const char* call) {
  if (!State().displayModes.grant.granted || State().displayModes.grant.emulated) return;
  ModePump();
  KeepGuardian(call);
  FollowTheMode();
}

void AdoptFullscreenWindow(Window* w) {
  if (!State().displayModes.grant.granted || !w || !w->native || !(w->style & WS_POPUP) ||
      (w->style & WS_CHILD))
    return;
  if (State().displayModes.grant.fullscreen && State().displayModes.grant.fullscreen != w)
    return;                              // one fullscreen window at a time
  if (w->style & DS_MODALFRAME) return;  // dialogs stay dialogs
  if (State().displayModes.grant.emulated) {
    ShowEmulatedFullscreen(w);
    State().displayModes.grant.fullscreen = w;
    return;
  }
  // On losing the focus the window is minimised and the desktop mode comes back, as
  // Windows does with a temporary mode; SDL does both.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  State().displayModes.grant.givesBack = true;
  SDL_DisplayMode mode = GrantedMode();
  SDL_SetWindowDisplayMode(w->native, &mode);
  SDL_SetWindowFullscreen(w->native, SDL_WINDOW_FULLSCREEN);
  NoteModeTaken();
  State().displayModes.grant.fullscreen = w;
  if (!State().displayModes.grant.watching) {
    State().displayModes.grant.watching = true;
    SDL_AddEventWatch(WatchFullscreen, nullptr);
  }
}

void FullscreenWindowGoing(Window* w) {
  // SDL puts its desktop mode back when it destroys a fullscreen window; the rest of the
  // recorded desktop follows.
  if (State().displayModes.grant.fullscreen != w) return;
  if (State().displayModes.grant.emulated) {  // nothing of the output's to put back
    State().displayModes.grant.fullscreen = nullptr;
    return;
  }
  bool ours = ModeStillOurs() && !AnotherHolderHasOurMode();
  LeaveFullscreen(w, ours);
  if (ours) {
    RestoreDesktop(false);
    // The grant holds: a new popup takes the mode again.
    ArmRestore(State().displayModes.grant.mode.width, State().displayModes.grant.mode.height,
               State().displayModes.grant.mode.refresh);
  }
  State().displayModes.grant.fullscreen = nullptr;
}

}  // namespace layer

using layer::State;

LONG ChangeDisplaySettingsA(DEVMODEA* devMode, DWORD flags) {
  if (faults::ShouldFail(faults::ChangeDisplaySettingsA_)) return DISP_CHANGE_FAILED;
  if (devMode && devMode->dmSize && devMode->dmSize < offsetof(DEVMODEA, dmDisplayFlags))
    return DISP_CHANGE_FAILED;
  // An emulated mode is reset as it was granted; a new one is granted where modes are emulated.
  if ((!devMode && State().displayModes.grant.emulated) ||
      (devMode && layer::VideoReady("ChangeDisplaySettingsA") &&
       layer::Emulating("ChangeDisplaySettingsA")))
    return layer::ChangeEmulatedMode(devMode, flags);
  if (!devMode) {
    // Back to the desktop mode: SDL leaves fullscreen, which gives the CRTC its desktop mode,
    // then the recorded desktop goes back whole (the screen's size too). A desktop that already
    // has its mode again (the focus went elsewhere, or the user changed it) is left alone.
    bool ours = layer::ModeStillOurs() && !layer::AnotherHolderHasOurMode();
    layer::LeaveFullscreen(State().displayModes.grant.fullscreen, ours);
    if (ours)
      layer::RestoreDesktop(false);
    else
      layer::Disarm();
    layer::ReleaseDesktop();
    State().displayModes.grant.fullscreen = nullptr;
    State().displayModes.grant.granted = false;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!layer::VideoReady("ChangeDisplaySettingsA")) return DISP_CHANGE_FAILED;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return DISP_CHANGE_FAILED;
  // Fields the record does not name keep the desktop's values.
  DWORD fields = devMode->dmFields;
  int width = (fields & DM_PELSWIDTH) ? static_cast<int>(devMode->dmPelsWidth) : desktop.w;
  int height = (fields & DM_PELSHEIGHT) ? static_cast<int>(devMode->dmPelsHeight) : desktop.h;
  int bits = (fields & DM_BITSPERPEL) ? static_cast<int>(devMode->dmBitsPerPel)
                                      : layer::BitsPerPixel(desktop.format);
  int frequency =
      (fields & layer::kDisplayFrequency) ? static_cast<int>(devMode->dmDisplayFrequency) : 0;
  SDL_DisplayMode mode;
  if (!layer::FindMode(width, height, bits, frequency, &mode)) {
    if (int screen = State().video.screen)
      layer::Trace("ChangeDisplaySettingsA",
                   "%dx%d is not screen %d's desktop mode (%dx%d), the one mode SDL offers on a "
                   "screen other than 0",
                   width, height, screen, desktop.w, desktop.h);
    else
      layer::Trace("ChangeDisplaySettingsA", "the display has no %dx%d mode at %d bits", width,
                   height, bits);
    return DISP_CHANGE_BADMODE;
  }
  if (flags & layer::kTestOnly) return DISP_CHANGE_SUCCESSFUL;
  // Without CDS_FULLSCREEN Windows would change the mode for good; here every change is
  // the temporary kind, so that no run can leave the desktop in another mode.
  // The desktop is recorded, and every ending guarded, before the first change from it: a mode
  // whose restore cannot be promised is not granted.
  if (!State().displayModes.grant.granted && layer::OnX11()) {
    if (!layer::RecordDesktop() || !layer::GuardEndings()) {
      layer::AbandonRecord();
      return DISP_CHANGE_FAILED;
    }
  }
  layer::ArmRestore(mode.w, mode.h, mode.refresh_rate);
  layer::Grant(mode);
  if (layer::Window* w = State().displayModes.grant.fullscreen)
    SDL_SetWindowDisplayMode(w->native, &mode);
  return DISP_CHANGE_SUCCESSFUL;
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) {
  if (deviceName || !devMode || !layer::VideoReady("EnumDisplaySettingsA")) return FALSE;
  SDL_DisplayMode m;
  int bits = 0;
  if (layer::Emulating("EnumDisplaySettingsA")) {
    // The current mode is the granted one while there is one, else the output's own.
    bool listed = false;
    if (modeNum == ENUM_CURRENT_SETTINGS || modeNum == layer::kRegistrySettings) {
      listed = layer::OutputMode(&m);
      bits = listed ? layer::BitsPerPixel(m.format) : 0;
      if (listed && modeNum == ENUM_CURRENT_SETTINGS && State().displayModes.grant.granted) {
        m = layer::GrantedMode();
        bits = State().displayModes.grant.bits;
      }
    } else {
      listed =
          modeNum <= 0x7fffffff && layer::NthEmulatedMode(static_cast<int>(modeNum), &m, &bits);
    }
    if (!listed) return FALSE;
    layer::FillDevMode(m, bits, devMode);
    return TRUE;
  }
  if (modeNum == ENUM_CURRENT_SETTINGS || modeNum == layer::kRegistrySettings) {
    int result = modeNum == ENUM_CURRENT_SETTINGS ? SDL_GetCurrentDisplayMode(0, &m)
                                                  : SDL_GetDesktopDisplayMode(0, &m);
    if (result != 0) return FALSE;
    bits = layer::BitsPerPixel(m.format);
  } else if (modeNum > 0x7fffffff || !layer::NthMode(static_cast<int>(modeNum), &m, &bits)) {
    return FALSE;
  }
  layer::FillDevMode(m, bits, devMode);
  return TRUE;
}
