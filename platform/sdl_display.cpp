// Display modes on SDL2 (and the X RandR protocol for the restore at exit): ChangeDisplaySettingsA
// and EnumDisplaySettingsA for the primary display. A granted mode is taken by the next WS_POPUP
// window, which SDL makes a real fullscreen window in that mode; like the platform's temporary
// change, the mode never outlives the program (reset call, exit, SIGINT/SIGTERM/SIGHUP, and SDL
// minimising the window when it loses the focus). Permanent (registry) changes and other
// displays are left out.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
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

struct Modes {
  bool granted = false;    // a fullscreen mode is granted and not yet reset
  SDL_DisplayMode mode{};  // the granted one
  Window* fullscreen = nullptr;
  // The desktop's restore, made ready before the first change on a connection of the layer's
  // own: the X requests that put the desktop's screen size and CRTC settings back, as bytes.
  ::Display* side = nullptr;
  std::vector<unsigned char> restore;
  unsigned lastSequence = 0;  // of the restore's final request, whose reply says all is done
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

// Requests in the X protocol's wire form, in this machine's byte order (the order Xlib declared
// when it opened the connection).
struct Wire {
  std::vector<unsigned char>& out;
  int requests = 0;
  void Card8(unsigned v) { out.push_back(static_cast<unsigned char>(v)); }
  void Card16(unsigned v) {
    uint16_t x = static_cast<uint16_t>(v);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&x);
    out.insert(out.end(), p, p + 2);
  }
  void Card32(unsigned long v) {
    uint32_t x = static_cast<uint32_t>(v);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&x);
    out.insert(out.end(), p, p + 4);
  }
  void SetCrtcConfig(int major, RRCrtc crtc, Time config, int x, int y, RRMode mode,
                     Rotation rotation, const RROutput* outputs, int count) {
    Card8(major);
    Card8(X_RRSetCrtcConfig);
    Card16(7 + count);
    Card32(crtc);
    Card32(CurrentTime);
    Card32(config);
    Card16(static_cast<uint16_t>(static_cast<int16_t>(x)));
    Card16(static_cast<uint16_t>(static_cast<int16_t>(y)));
    Card32(mode);
    Card16(rotation);
    Card16(0);
    for (int i = 0; i < count; ++i) Card32(outputs[i]);
    ++requests;
  }
};

// Takes the desktop's settings and prepares their restore. Called before each change from the
// desktop, never while a granted mode is on.
void SaveDesktop() {
  M().restore.clear();
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
  if (!M().side) M().side = XOpenDisplay(nullptr);
  ::Display* x = M().side;
  int major = 0, firstEvent = 0, firstError = 0;
  if (!x || !XQueryExtension(x, "RANDR", &major, &firstEvent, &firstError)) return;
  ::Window root = DefaultRootWindow(x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
  if (!resources) return;
  Wire wire{M().restore};
  // The CRTCs go off first: the screen cannot change size under a CRTC that would not fit.
  for (int i = 0; i < resources->ncrtc; ++i)
    wire.SetCrtcConfig(major, resources->crtcs[i], resources->configTimestamp, 0, 0, 0, RR_Rotate_0,
                       nullptr, 0);
  int screen = DefaultScreen(x);
  wire.Card8(major);
  wire.Card8(X_RRSetScreenSize);
  wire.Card16(5);
  wire.Card32(root);
  wire.Card16(DisplayWidth(x, screen));
  wire.Card16(DisplayHeight(x, screen));
  wire.Card32(DisplayWidthMM(x, screen));
  wire.Card32(DisplayHeightMM(x, screen));
  ++wire.requests;
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* c = XRRGetCrtcInfo(x, resources, resources->crtcs[i]);
    if (!c) continue;
    wire.SetCrtcConfig(major, resources->crtcs[i], resources->configTimestamp, c->x, c->y, c->mode,
                       c->rotation, c->outputs, c->noutput);
    XRRFreeCrtcInfo(c);
  }
  // GetInputFocus: a core request with a reply, which comes once the server has done the rest.
  wire.Card8(43);
  wire.Card8(0);
  wire.Card16(1);
  ++wire.requests;
  XRRFreeScreenResources(resources);
  // Nothing else goes over this connection from now on, so the sequence numbers are known.
  XSync(x, False);
  M().lastSequence = static_cast<unsigned>(XNextRequest(x) + wire.requests - 1) & 0xFFFF;
}

// Puts the desktop's screen size and CRTC settings back by writing the prepared requests and
// waiting for the server to have done them. Only write, poll and read: it is safe in a signal
// handler, whatever the signal interrupted (Xlib's locks, SDL's connection, malloc). The
// connection is not used through Xlib afterwards.
void RestoreSavedDesktop() {
  if (!M().side || M().restore.empty()) return;
  int fd = ConnectionNumber(M().side);
  const unsigned char* bytes = M().restore.data();
  size_t left = M().restore.size();
  M().restore.clear();  // once only; clear() keeps the storage, so nothing is freed here
  while (left > 0) {
    ssize_t sent = send(fd, bytes, left, MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes += sent;
    left -= static_cast<size_t>(sent);
  }
  // Replies and errors are 32 bytes (longer replies say how much more); a second without a
  // word from the server ends the wait.
  unsigned char packet[32];
  for (int packets = 0; packets < 256; ++packets) {
    size_t got = 0;
    while (got < sizeof packet) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return;
      ssize_t n = read(fd, packet + got, sizeof packet - got);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    uint16_t sequence;
    std::memcpy(&sequence, packet + 2, 2);
    if (packet[0] == 1) {
      uint32_t extra;
      std::memcpy(&extra, packet + 4, 4);
      for (uint32_t skip = extra * 4; skip > 0;) {
        unsigned char sink[64];
        ssize_t n = read(fd, sink, skip < sizeof sink ? skip : sizeof sink);
        if (n <= 0) return;
        skip -= static_cast<uint32_t>(n);
      }
    }
    if (packet[0] <= 1 && sequence == M().lastSequence) return;
  }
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
  if (!M().granted) layer::SaveDesktop();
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
