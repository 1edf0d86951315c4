// Starts SDL's video subsystem on first use and shuts it down at exit, on one of two backends: in
// a Wayland session (WAYLAND_DISPLAY names a compositor that answers) SDL's Wayland driver with
// EGL, otherwise SDL's X11 driver with GLX, RandR and Xlib (XWayland's, on a Wayland desktop
// without a Wayland connection). CRS_VIDEO=x11 or CRS_VIDEO=wayland asks for one alone. Says once
// on stderr why there is no display. SDL's drivers that draw nowhere serve only the tests' own
// switch, CRS_ALLOW_HEADLESS_VIDEO=1; no other driver is ever started.
#include <SDL.h>
#include <malloc.h>

#ifdef CRS_KEEP_DRIVERS_LOADED
#include <dlfcn.h>
#include <link.h>
#endif

#include <atomic>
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
const char kWayland[] = "wayland";

bool Headless(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// What CRS_VIDEO asks for: the session's own (unset, empty or "auto"), one backend alone, or a
// name that is none of these (kUnknown).
enum class Asked { kSession, kX11, kWayland, kUnknown };

Asked AskedBackend() {
  const char* value = std::getenv("CRS_VIDEO");
  if (!value || !*value || std::strcmp(value, "auto") == 0) return Asked::kSession;
  if (std::strcmp(value, kX11) == 0) return Asked::kX11;
  if (std::strcmp(value, kWayland) == 0) return Asked::kWayland;
  return Asked::kUnknown;
}

// SDL's drivers that draw nowhere, asked for by name (by the tests); null otherwise. No other
// SDL_VIDEODRIVER is followed: a user's (kept for other SDL programs) would start drivers the
// layer does not speak.
const char* HeadlessAsked() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return Headless(asked) ? asked : nullptr;
}

// Only a driver whose windows are seen and painted serves a run: X11's, Wayland's, or a headless
// one with the tests' switch. Any other would wait for input that no one can give.
bool ShowsWindows(const char* driver) {
  if (std::strcmp(driver, kX11) == 0 || std::strcmp(driver, kWayland) == 0) return true;
  if (!Headless(driver)) return false;
  const char* allowed = std::getenv("CRS_ALLOW_HEADLESS_VIDEO");
  return allowed && std::strcmp(allowed, "1") == 0;
}

// "NAME \"value\"" or "NAME unset", for the lines below.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return std::string(name) + (value ? " \"" + std::string(value) + "\"" : " unset");
}

// Why there is no display: a driver that shows nothing was asked for, CRS_VIDEO names no
// backend, the backend it asks for is not there, or neither is. `wayland` is what the compositor
// probe found.
void SayNoDisplay(const char* driver, Asked asked, int wayland) {
  std::string line;
  if (Headless(driver)) {
    line = std::string("the \"") + driver +
           "\" video driver (SDL_VIDEODRIVER) shows no windows, so there is no display to show a "
           "dialog on";
  } else if (asked == Asked::kUnknown) {
    line = Setting("CRS_VIDEO") + " names no backend: x11, wayland, or unset for the session's own";
  } else if (asked == Asked::kWayland) {
    line = "CRS_VIDEO=wayland asks for a Wayland compositor, and none answered (" +
           Setting("WAYLAND_DISPLAY") + ")";
    if (wayland == kCompositorSilent)
      line += ": it did not answer within " + std::to_string(kConnectSeconds) + " s";
  } else if (asked == Asked::kX11) {
    line = "CRS_VIDEO=x11 asks for an X display, and none could be opened (" + Setting("DISPLAY") +
           "): on a Wayland desktop, enable XWayland (Debian package xwayland) and set DISPLAY";
  } else {
    line = "no Wayland compositor answered (" + Setting("WAYLAND_DISPLAY") +
           ") and no X display could be opened (" + Setting("DISPLAY") + ")";
  }
  std::fprintf(stderr, "No display available: %s\n", line.c_str());
}

Backend& Running() {
  static Backend backend = Backend::kNone;
  return backend;
}

// Mesa's llvmpipe allocates and frees a large state block for every draw, and each glyph drawn
// from a bitmap display list is a draw of its own. With glibc's default trim threshold every free
// hands those pages back to the kernel and the next draw faults them in again, which makes text
// from glyph lists about four times dearer. Keeping freed memory in the process costs no more than
// its peak use.
void KeepFreedMemoryForDraws() {
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// SDL's settings for the layer, before its video starts (the driver is StartDriver's).
void SetSdlHints() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A click on a window that is not yet active both activates it and reaches it, as on Windows.
  // Left to itself, SDL's X11 driver drops a button press that comes within 10 ms of the window
  // gaining the focus: the very click that gave it the focus under a click-to-focus window
  // manager, or a person's first click on a dialog that just appeared.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

// The screen DISPLAY names, asked on a first connection of its own (ProbeDisplay). SDL's RandR
// displays are every screen's outputs, screen 0's first, at the same origin: its windows would
// all go to screen 0. For another screen, SDL runs without RandR: its one display is the screen
// DISPLAY names, in its desktop mode alone (any other mode is refused: a window).
int PickScreen() {
  int screen = ProbeDisplay(kConnectSeconds);
  State().video.screen = screen > 0 ? screen : 0;
  if (screen > 0) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_XVIDMODE, "0");
  }
  return screen;
}

// Too few file descriptors are left for a connection to the X display, and for what a start
// opens after it (a second connection, the fonts, the OpenGL driver): said, and true.
bool SayTooFewDescriptors() {
  int limit = 0;
  if (FreeDescriptors(&limit) >= kTooFewDescriptors) return false;
  std::fprintf(stderr,
               "No display available: too few file descriptors are left to connect to the X "
               "display (%s): the process may have %d open (ulimit -n)\n",
               Setting("DISPLAY").c_str(), limit);
  return true;
}

// Starts SDL's video on its X11 driver as the layer has it there; false (said why) when it fails.
bool StartX11(Asked asked, int wayland) {
  if (SayTooFewDescriptors()) return false;
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, kX11, SDL_HINT_OVERRIDE);
  if (PickScreen() == kXDisplaySilent) {
    std::fprintf(stderr,
                 "No display available: the X display \"%s\" (DISPLAY) did not answer within "
                 "%d s\n",
                 std::getenv("DISPLAY"), kConnectSeconds);
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SayNoDisplay(kX11, asked, wayland);
    return false;
  }
  return true;
}

// Starts SDL's video on the driver the environment asks for (see the file's head); false (said
// why) when there is none to start.
bool StartDriver() {
  Asked asked = AskedBackend();
  int wayland = kNoCompositor;
  if (const char* headless = HeadlessAsked()) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, headless, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    SayNoDisplay(headless, asked, wayland);
    return false;
  }
  if (asked == Asked::kUnknown) {
    SayNoDisplay("", asked, wayland);
    return false;
  }
  if (asked != Asked::kX11) wayland = ProbeWayland(kConnectSeconds);
  if (wayland == kCompositorAnswered) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, kWayland, SDL_HINT_OVERRIDE);
    if (StartWaylandVideo()) return true;
    Trace("video", "SDL cannot start its Wayland driver: %s", SDL_GetError());
  }
  if (asked == Asked::kWayland) {
    SayNoDisplay(kWayland, asked, wayland);
    return false;
  }
  return StartX11(asked, wayland);
}

// Says on the trace which backend runs.
void TraceBackend(const std::string& driver) {
  if (Running() == Backend::kWayland)
    Trace("video", "the Wayland backend: SDL's wayland driver and EGL, on %s",
          Setting("WAYLAND_DISPLAY").c_str());
  else if (Running() == Backend::kX11)
    Trace("video", "the X11 backend: SDL's x11 driver and GLX, on %s", Setting("DISPLAY").c_str());
  else
    Trace("video", "SDL's %s driver, which shows nothing", driver.c_str());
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
  SetSdlHints();
  if (!StartDriver()) return false;
  const char* current = SDL_GetCurrentVideoDriver();
  std::string started = current ? current : "";
  if (!ShowsWindows(started.c_str())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SayNoDisplay(started.c_str(), AskedBackend(), kNoCompositor);
    return false;
  }
  Running() = started == kX11       ? Backend::kX11
              : started == kWayland ? Backend::kWayland
                                    : Backend::kHeadless;
  TraceBackend(started);
  HookTheWindowSystem(call);
  // A desktop an instance that has ended left in its mode gets its own back first.
  if (started == kX11) RepairDesktop(call);
  return true;
}

Backend CurrentBackend() {
  return Running();
}

bool VideoReady(const char* call) {
  int& state = State().video.state;
  if (state == 0) state = StartVideo(call) ? 1 : -1;
  return state == 1;
}

int DesktopDpi() {
  // A Wayland compositor scales windows itself: there a window is laid out in the desktop's
  // units, at 96, and its buffer takes the output's scale as it is painted (sdl_surface.cpp).
  return VideoReady("DialogBoxParamA") && CurrentBackend() == Backend::kX11 ? X11DesktopDpi()
                                                                            : kDefaultDpi;
}

#ifdef CRS_KEEP_DRIVERS_LOADED
// Sanitizer builds only: the OpenGL driver modules stay mapped until the process ends, so that a
// leak checker running at exit can still name the code that made an allocation.
static int KeepDriverLoaded(struct dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  if (path && (strstr(path, "/dri/") || strstr(path, "libgallium") || strstr(path, "libGLX_") ||
               strstr(path, "libEGL_") || strstr(path, "libglapi") || strstr(path, "libLLVM") ||
               strstr(path, "libdecor/plugins")))
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
#endif

void KeepDriversLoaded() {
#ifdef CRS_KEEP_DRIVERS_LOADED
  // SDL unloads its OpenGL library with the last window that used it (on Wayland the dialog's
  // surface is drawn with OpenGL too) and loads it again for the next: the modules are kept from
  // their first load.
  dl_iterate_phdr(KeepDriverLoaded, nullptr);
#endif
}

void VideoShutdown() {
  KeepDriversLoaded();
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SettleXErrors();
    // SDL closes its X connection, and Xlib frees the Display: the SIGPIPE handler must not look
    // at it any more (sdl_x11_errors.cpp). Forgotten first, so that a SIGPIPE while SDL quits, or
    // later (a leak report at exit written into a closed pipe), is an ordinary one.
    State().x11.sdlDisplay = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // A later use starts the video again with the layer's settings (SDL would start it plainly on
  // its own), and atoms belong to the connection that interned them: the next connection, which
  // may sit at the same address, interns its own.
  State().video.state = 0;
  State().x11.atomsOf = nullptr;
  Running() = Backend::kNone;
}

}  // namespace layer
