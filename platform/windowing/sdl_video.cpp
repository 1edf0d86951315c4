// Starts SDL's video subsystem on first use and shuts it down at exit. On SDL2, always on its X11
// driver: the layer stands on X11 (GLX, XRandR, Xlib), which a Wayland desktop offers through
// XWayland. Says once on stderr why there is no display. SDL's drivers that draw nowhere serve
// only the tests' own switch, CRS_ALLOW_HEADLESS_VIDEO=1; no other driver is ever started.
#include <SDL.h>
#include <malloc.h>

#ifdef CRS_KEEP_DRIVERS_LOADED
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/descriptors.h"
#include "process/layer.h"

namespace layer {
namespace {

// A display that takes longer than this to answer a new connection is taken as none.
const int kConnectSeconds = 10;

const char kX11[] = "x11";

bool Headless(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The driver SDL is to start. The dialog paints through X11 window surfaces and the rest of the
// layer speaks X11 too: SDL's Wayland driver would give windows that nothing paints, and a user's
// SDL_VIDEODRIVER=wayland (kept for other SDL programs) would leave the program waiting on a
// dialog that never shows. SDL's drivers that draw nowhere are asked for by name, by the tests.
const char* DriverToStart() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return Headless(asked) ? asked : kX11;
}

// Only a driver whose windows are seen and painted serves a run: X11's, or a headless one with the
// tests' switch. Any other would wait for input that no one can give.
bool ShowsWindows(const char* driver) {
  if (std::strcmp(driver, kX11) == 0) return true;
  if (!Headless(driver)) return false;
  const char* allowed = std::getenv("CRS_ALLOW_HEADLESS_VIDEO");
  return allowed && std::strcmp(allowed, "1") == 0;
}

// Too few file descriptors are left for a connection to the X display, and for what a start
// opens after it (a second connection, the fonts, the OpenGL driver): said, and true.
bool SayTooFewDescriptors() {
  int limit = 0;
  if (FreeDescriptors(&limit) >= kTooFewDescriptors) return false;
  const char* x = std::getenv("DISPLAY");
  std::fprintf(stderr,
               "No display available: too few file descriptors are left to connect to the X "
               "display (DISPLAY %s%s%s): the process may have %d open (ulimit -n)\n",
               x ? "\"" : "", x ? x : "unset", x ? "\"" : "", limit);
  return true;
}

// Why there is no display: a driver that shows nothing was asked for, or no X display answers.
void SayNoDisplay(const char* driver) {
  if (Headless(driver)) {
    std::fprintf(stderr,
                 "No display available: the \"%s\" video driver (SDL_VIDEODRIVER) shows no "
                 "windows, so there is no display to show a dialog on\n",
                 driver);
    return;
  }
  const char* x = std::getenv("DISPLAY");
  if (SayTooFewDescriptors()) return;
  std::fprintf(stderr,
               "No display available: no X display could be opened (DISPLAY %s%s%s). The "
               "program needs X11: on a Wayland desktop, enable XWayland (Debian package "
               "xwayland) and set DISPLAY\n",
               x ? "\"" : "", x ? x : "unset", x ? "\"" : "");
}

// Mesa's llvmpipe allocates and frees a large state block for every draw, and each glyph drawn
// from a bitmap display list is a draw of its own. With glibc's default trim threshold every free
// hands those pages back to the kernel and the next draw faults them in again, which makes text
// from glyph lists about four times dearer. Keeping freed memory in the process costs no more than
// its peak use.
void KeepFreedMemoryForDraws() {
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// SDL's settings for the layer, before its video starts; `driver` is the one to start.
void SetSdlHints(const char* driver) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A click on a window that is not yet active both activates it and reaches it, as on Windows.
  // Left to itself, SDL's X11 driver drops a button press that comes within 10 ms of the window
  // gaining the focus: the very click that gave it the focus under a click-to-focus window
  // manager, or a person's first click on a dialog that just appeared.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
}

// The screen DISPLAY names, asked on a first connection of its own (ProbeDisplay). SDL's RandR
// displays are every screen's outputs, screen 0's first, at the same origin: its windows would
// all go to screen 0. For another screen, SDL runs without RandR: its one display is the screen
// DISPLAY names, in its desktop mode alone (a fullscreen mode is refused: a window).
int PickScreen(const char* driver) {
  int screen = Headless(driver) ? kNoXDisplay : ProbeDisplay(kConnectSeconds);
  if (screen > 0) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_XVIDMODE, "0");
  }
  return screen;
}

// What the layer adds once SDL's video runs on a driver that shows windows; `call`, the Win32
// call that started it, for the trace.
void HookTheWindowSystem(const char* call) {
  InstallXErrorHandler();
  // From the first window on, a logout or a closed terminal is a close request.
  HookCloseSignals(call);
  // The window system's own events carry what SDL's leave out: X's modifier state in a key
  // event, which says whether Num Lock is on (x11_num_lock.cpp).
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

}  // namespace

bool StartVideo(const char* call) {
  KeepFreedMemoryForDraws();
  const char* driver = DriverToStart();
  SetSdlHints(driver);
  if (!Headless(driver) && SayTooFewDescriptors()) return false;
  int screen = PickScreen(driver);
  State().video.screen = screen > 0 ? screen : 0;
  if (screen == kXDisplaySilent) {
    std::fprintf(stderr,
                 "No display available: the X display \"%s\" (DISPLAY) did not answer within "
                 "%d s\n",
                 std::getenv("DISPLAY"), kConnectSeconds);
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SayNoDisplay(driver);
    return false;
  }
  const char* current = SDL_GetCurrentVideoDriver();
  std::string started = current ? current : "";
  if (!ShowsWindows(started.c_str())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SayNoDisplay(started.c_str());
    return false;
  }
  HookTheWindowSystem(call);
  // A desktop an instance that has ended left in its mode gets its own back first.
  if (started == kX11) RepairDesktop(call);
  return true;
}

bool VideoReady(const char* call) {
  int& state = State().video.state;
  if (state == 0) state = StartVideo(call) ? 1 : -1;
  return state == 1;
}

#ifdef CRS_KEEP_DRIVERS_LOADED
// Sanitizer builds only: the OpenGL driver modules stay mapped until the process ends, so that a
// leak checker running at exit can still name the code that made an allocation.
static int KeepDriverLoaded(struct dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  if (path && (strstr(path, "/dri/") || strstr(path, "libgallium") || strstr(path, "libGLX_") ||
               strstr(path, "libLLVM")))
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
#endif

void VideoShutdown() {
#ifdef CRS_KEEP_DRIVERS_LOADED
  dl_iterate_phdr(KeepDriverLoaded, nullptr);
#endif
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SettleXErrors();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // A later use starts the video again with the layer's settings (SDL would start it plainly on
  // its own), and atoms belong to the connection that interned them: the next connection, which
  // may sit at the same address, interns its own.
  State().video.state = 0;
  State().x11.atomsOf = nullptr;
}

}  // namespace layer
