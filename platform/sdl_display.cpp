// Display modes on SDL2 (and XRandR for the restore at exit): ChangeDisplaySettingsA and
// EnumDisplaySettingsA for the primary display. A granted mode is taken by the next WS_POPUP
// window, which SDL makes a real fullscreen window in that mode; like the platform's temporary
// change, the mode never outlives the program (reset call, exit, SIGINT/SIGTERM/SIGHUP, and SDL
// minimising the window when it loses the focus). Permanent (registry) changes and other
// displays are left out.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "faults.h"
#include "layer.h"

namespace layer {
namespace {

constexpr DWORD kDisplayFrequency = 0x00400000;              // DM_DISPLAYFREQUENCY
constexpr DWORD kTestOnly = 0x00000002;                      // CDS_TEST
constexpr DWORD kRegistrySettings = static_cast<DWORD>(-2);  // ENUM_REGISTRY_SETTINGS

// The desktop's CRTC settings, taken on a connection of the layer's own before the first change,
// so that the exit paths can put them back without touching SDL's connection (which a signal may
// have interrupted in the middle of a request).
struct SavedCrtc {
  RRCrtc crtc;
  RRMode mode;
  int x, y;
  Rotation rotation;
  std::vector<RROutput> outputs;
};

struct Modes {
  bool granted = false;    // a fullscreen mode is granted and not yet reset
  SDL_DisplayMode mode{};  // the granted one
  Window* fullscreen = nullptr;
  ::Display* side = nullptr;
  XRRScreenResources* resources = nullptr;
  std::vector<SavedCrtc> desktop;
  int screenWidth = 0, screenHeight = 0, screenWidthMm = 0, screenHeightMm = 0;
  bool exitHooked = false;
  struct sigaction previous[3];
};

Modes& M() {
  static Modes* modes = new Modes;
  return *modes;
}

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t restoreOnExit = 0;

// "32 bits per pixel" is 8 bits of red, green and blue in a 32-bit pixel: a 24-deep display.
int BitsPerPixel(Uint32 format) {
  if (SDL_BITSPERPIXEL(format) == 24 && SDL_BYTESPERPIXEL(format) == 4) return 32;
  return SDL_BITSPERPIXEL(format);
}

void SaveDesktop() {
  if (M().side || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
  M().side = XOpenDisplay(nullptr);
  if (!M().side) return;
  ::Display* x = M().side;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  if (!resources) return;
  M().resources = resources;
  int screen = DefaultScreen(x);
  M().screenWidth = DisplayWidth(x, screen);
  M().screenHeight = DisplayHeight(x, screen);
  M().screenWidthMm = DisplayWidthMM(x, screen);
  M().screenHeightMm = DisplayHeightMM(x, screen);
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(x, resources, resources->crtcs[i]);
    if (!info) continue;
    M().desktop.push_back({resources->crtcs[i], info->mode, info->x, info->y, info->rotation,
                           std::vector<RROutput>(info->outputs, info->outputs + info->noutput)});
    XRRFreeCrtcInfo(info);
  }
}

int IgnoreXError(::Display*, XErrorEvent*) {
  return 0;
}

// Puts the desktop's screen size and CRTC settings back on the layer's own connection.
// Everything it uses was taken beforehand, so it allocates nothing and can run in a signal
// handler. The CRTCs are switched off first, as a screen size cannot change under a CRTC that
// would not fit. X errors are ignored: SDL's own handler would try to restore the modes on SDL's
// connection, which the signal may have interrupted.
void RestoreSavedDesktop() {
  ::Display* x = M().side;
  if (!x || !M().resources) return;
  XSetErrorHandler(IgnoreXError);
  for (SavedCrtc& c : M().desktop)
    XRRSetCrtcConfig(x, M().resources, c.crtc, CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
  XRRSetScreenSize(x, DefaultRootWindow(x), M().screenWidth, M().screenHeight, M().screenWidthMm,
                   M().screenHeightMm);
  for (SavedCrtc& c : M().desktop)
    XRRSetCrtcConfig(x, M().resources, c.crtc, CurrentTime, c.x, c.y, c.mode, c.rotation,
                     c.outputs.empty() ? nullptr : c.outputs.data(),
                     static_cast<int>(c.outputs.size()));
  XSync(x, False);
}

void OnSignal(int signal) {
  if (restoreOnExit) {
    restoreOnExit = 0;
    RestoreSavedDesktop();
  }
  // The process then ends as it would have without the layer.
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == signal) sigaction(signal, &M().previous[i], nullptr);
  raise(signal);
}

void OnExit() {
  if (!restoreOnExit) return;
  restoreOnExit = 0;
  Window* w = M().fullscreen;
  if (w && w->native && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_SetWindowFullscreen(w->native, 0);  // SDL puts its desktop mode back
  }
  RestoreSavedDesktop();
}

void HookExit() {
  if (M().exitHooked) return;
  M().exitHooked = true;
  std::atexit(OnExit);
  for (int i = 0; i < 3; ++i) {
    struct sigaction current;
    sigaction(kSignals[i], nullptr, &current);
    M().previous[i] = current;
    if (current.sa_handler == SIG_IGN) continue;  // an ignored signal does not end the process
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = OnSignal;
    sigemptyset(&ours.sa_mask);
    sigaction(kSignals[i], &ours, nullptr);
  }
}

bool FindMode(int width, int height, int bits, int frequency, SDL_DisplayMode* found) {
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if (m.w != width || m.h != height || BitsPerPixel(m.format) != bits) continue;
    if (frequency && m.refresh_rate != frequency) continue;
    *found = m;
    return true;
  }
  return false;
}

void FillDevMode(const SDL_DisplayMode& m, DEVMODEA* dm) {
  WORD extra = dm->dmDriverExtra;
  std::memset(dm, 0, sizeof *dm);
  std::memcpy(dm->dmDeviceName, "DISPLAY1", 9);
  dm->dmSpecVersion = 0x0401;
  dm->dmSize = sizeof *dm;
  dm->dmDriverExtra = extra;
  dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | kDisplayFrequency;
  dm->dmBitsPerPel = static_cast<DWORD>(BitsPerPixel(m.format));
  dm->dmPelsWidth = static_cast<DWORD>(m.w);
  dm->dmPelsHeight = static_cast<DWORD>(m.h);
  dm->dmDisplayFrequency = static_cast<DWORD>(m.refresh_rate);
}

}  // namespace

void AdoptFullscreenWindow(Window* w) {
  if (!M().granted || !w || !w->native || !(w->style & WS_POPUP) || (w->style & WS_CHILD)) return;
  if (M().fullscreen && M().fullscreen != w) return;  // one fullscreen window at a time
  if (w->style & DS_MODALFRAME) return;               // dialogs stay dialogs
  // On losing the focus the window is minimised and the desktop mode comes back, as the
  // platform does with a temporary mode; SDL does both.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  SDL_SetWindowDisplayMode(w->native, &M().mode);
  SDL_SetWindowFullscreen(w->native, SDL_WINDOW_FULLSCREEN);
  M().fullscreen = w;
}

void FullscreenWindowGoing(Window* w) {
  // SDL puts the desktop mode back when it destroys a fullscreen window.
  if (M().fullscreen == w) M().fullscreen = nullptr;
}

}  // namespace layer

using layer::M;

LONG ChangeDisplaySettingsA(DEVMODEA* devMode, DWORD flags) {
  if (faults::ShouldFail(faults::ChangeDisplaySettingsA_)) return DISP_CHANGE_FAILED;
  if (!devMode) {
    // Back to the desktop mode.
    layer::Window* w = M().fullscreen;
    if (w && w->native) SDL_SetWindowFullscreen(w->native, 0);
    M().fullscreen = nullptr;
    M().granted = false;
    layer::restoreOnExit = 0;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (devMode->dmSize && devMode->dmSize < offsetof(DEVMODEA, dmDisplayFlags))
    return DISP_CHANGE_FAILED;
  if (!layer::VideoReady()) return DISP_CHANGE_FAILED;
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
  if (!layer::FindMode(width, height, bits, frequency, &mode)) return DISP_CHANGE_BADMODE;
  if (flags & layer::kTestOnly) return DISP_CHANGE_SUCCESSFUL;
  // Without CDS_FULLSCREEN the platform would change the mode for good; here every change is
  // the temporary kind, so that no run can leave the desktop in another mode.
  layer::SaveDesktop();
  layer::HookExit();
  M().granted = true;
  M().mode = mode;
  layer::restoreOnExit = 1;
  if (layer::Window* w = M().fullscreen) SDL_SetWindowDisplayMode(w->native, &mode);
  return DISP_CHANGE_SUCCESSFUL;
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) {
  if (deviceName || !devMode || !layer::VideoReady()) return FALSE;
  SDL_DisplayMode m;
  int result;
  if (modeNum == ENUM_CURRENT_SETTINGS)
    result = SDL_GetCurrentDisplayMode(0, &m);
  else if (modeNum == layer::kRegistrySettings)
    result = SDL_GetDesktopDisplayMode(0, &m);
  else if (static_cast<int>(modeNum) < SDL_GetNumDisplayModes(0))
    result = SDL_GetDisplayMode(0, static_cast<int>(modeNum), &m);
  else
    return FALSE;
  if (result != 0) return FALSE;
  layer::FillDevMode(m, devMode);
  return TRUE;
}
