// The windowing folder's part of the layer: the window, class and device-context records, the
// seams between windowing's files and to the other folders, and the parts of the state record
// windowing's files keep (WindowsPart, QueuePart, InputPart, VideoPart, X11Part). Stands on core/
// alone: SDL's and Xlib's handles appear as opaque pointers.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win32.h"

struct SDL_Window;
struct SDL_SysWMmsg;
struct _XDisplay;   // Xlib's Display
union _XEvent;      // Xlib's XEvent
struct wl_display;  // libwayland's display

namespace layer {

struct WindowClass {
  std::string name;
  HINSTANCE instance = nullptr;
  WNDPROC procedure = nullptr;
  UINT style = 0;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  int liveWindows = 0;  // windows of this class that still exist
};

struct Window;

// A device context. With CS_OWNDC every window has one private context for its whole life.
struct DeviceContext {
  HDC handle = nullptr;
  Window* window = nullptr;
  int pixelFormat = 0;     // 0 until SetPixelFormat
  HGDIOBJ font = nullptr;  // the selected font object
  bool released = false;   // ReleaseDC was called (a private DC stays valid)
};

// A window: top-level windows have a native SDL window; dialog controls are child windows
// without one.
struct Window {
  HWND handle = nullptr;
  std::string className;
  WNDPROC procedure = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  int id = 0;                 // control identifier for children
  int x = 0, y = 0;           // outer rectangle (screen coordinates for top-level windows,
  int width = 0, height = 0;  // parent-client coordinates for children)
  SDL_Window* native = nullptr;
  unsigned nativeId = 0;  // SDL window id
  bool visible = false;
  bool destroying = false;
  std::unique_ptr<DeviceContext> dc;
  void* extra = nullptr;  // owned by the dialog manager for dialogs and their controls
  // Native-window bookkeeping (sdl_window.cpp, sdl_window_geometry.cpp, sdl_events.cpp,
  // sdl_gl.cpp).
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;  // window-manager frame
  // A frame the layer paints inside the native window (a dialog's): the client area, its origin
  // and its children's places are inside it.
  int inset = 0;
  int sizeWidth = -1, sizeHeight = -1, sizeType = -1;                // what the last WM_SIZE said
  bool opengl = false;         // the native window was made for OpenGL
  unsigned long visualId = 0;  // its X visual when made for a pixel format (0: SDL's choice)
  bool saverAllowed = false;   // its procedure let SC_SCREENSAVE reach DefWindowProcA
  bool nativeGone = false;     // another client destroyed the native window (sdl_x11_errors.cpp)
  bool frameAwaited = false;   // shown under a manager that sets the frame only once it maps
  bool focusPending = false;   // SetFocus asked before the window was viewable
  bool presented = false;      // a picture reached the native window since it was shown
};

// ---- the window table (window_table.cpp) ----
HWND AddWindow(std::unique_ptr<Window> window);  // assigns the handle
Window* FindWindow(HWND handle);                 // null for a null or dead handle
Window* FindWindowByNativeId(unsigned nativeId);
void RemoveWindow(HWND handle);  // frees the record
std::vector<HWND> AllWindows();
WindowClass* FindClass(const std::string& name, HINSTANCE instance);
WindowClass* FindClassAnyInstance(const std::string& name);
DeviceContext* FindDeviceContext(HDC handle);
// True when `inner` is `outer` or one of its descendants.
bool IsWithin(HWND inner, HWND outer);
// The top-level window that owns `window` (itself when it has no parent).
Window* TopLevel(Window* window);

// ---- the thread's message queue (message_queue.cpp) ----
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// PeekMessageA for `call`: the events pumped first, then the first posted message that matches
// (WM_QUIT once nothing else is left); the dialog's loop takes its messages this way too.
bool TakeMessage(const char* call, MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Posts the message when `post` is set, else sends it.
void SendOrPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool post);
void DiscardMessagesFor(HWND window);

// ---- windows (sdl_window.cpp; focus in sdl_focus.cpp) ----
// Replaces the native window of a top-level window with one made for OpenGL on the given X
// visual (0: SDL's choice), keeping its handle, caption, placement and visibility.
bool ReplaceNativeWindow(Window* window, unsigned long visualId);
// Gives the keyboard focus to `window` (or none) as the layer tracks it, without asking the
// window system; WM_KILLFOCUS and WM_SETFOCUS are sent, or posted when `post` is set.
void TakeFocus(HWND window, bool post);
// Destroys the native windows still open (the teardown's; a program destroys its own windows).
void ReleaseNativeWindows();

// ---- a window's rectangles and sizes (sdl_window_geometry.cpp) ----
// The client size for an outer size: less the frame, and for a tracked window within the maximum
// tracking size (the screen plus the frame), so that the client is never larger than the screen.
void ClientFor(const Window& window, int outerWidth, int outerHeight, int* width, int* height);
// Sends (or posts) WM_SIZE when the native window's client size or state differs from what
// the last WM_SIZE said; `minimized` reports 0 x 0 SIZE_MINIMIZED.
void ReportSize(const char* call, Window* window, bool send, bool minimized = false);
// Sizes a shown window's client for its outer size and frame, within the maximum tracking size,
// once the frame is known.
void FitToFrame(Window* window);
// Gives the window system's keyboard focus to a pending window once it is viewable.
void GiveFocusOnceViewable(Window* window);

// ---- X11 windows (x11_window.cpp) ----
// Names a still unmapped native window as the program's on the desktop: the class hint (the
// program's name), the process id and the program's icon.
void NameOnTheDesktop(SDL_Window* native);
// The X visual of a native window; 0 when it is no X11 window.
unsigned long VisualOf(SDL_Window* native);
// The window manager's frame around the client area, asked for before the first map and waited
// for with a time limit; all zero without a manager or decorations. A manager that does not offer
// the request is not asked: the window is marked frameAwaited, and the frame is read once mapped.
void AskFrame(Window* window);
// Reads the frame of a window marked frameAwaited; true (and the mark cleared) once it is there.
bool ReadAwaitedFrame(Window* window);
// A window-system event saying that a window's frame is now known: the window is fitted to it.
void NoteFrameExtents(const _XEvent& event, const char* call);
// True when the window is viewable, so that the window system takes a focus request for it; true
// for a window of no X display.
bool Viewable(SDL_Window* native);

// ---- events (sdl_events.cpp): turns pending SDL events into posted messages ----
void PumpEvents(const char* call);
// The character a key-down message stands for (0 for none), for TranslateMessage.
int CharacterForKey(WPARAM virtualKey, LPARAM lParam);
// Called by DefWindowProcA when a screen-saver or monitor-power command reaches it: the window's
// procedure did not swallow it, so the screen saver may run while this window is in front.
void AllowScreenSaver(HWND window);
// A window came to the front: asks its procedure with WM_SYSCOMMAND SC_SCREENSAVE and
// SC_MONITORPOWER, and keeps the screen saver off while it swallows either.
void ApplyScreenSaverPolicy(Window* window);
// A native window's picture went to the window system (SwapBuffers, the dialog's repaint): the
// first since it was shown makes it a window for a Wayland compositor, and the screen saver, kept
// off until then, goes off (see sdl_events.cpp).
void NotePresented(Window* window);
// The screen saver is kept off (on Wayland once every shown window has its first picture), or
// let run.
void KeepScreenSaverOff();
void LetScreenSaverRun();

// ---- video (sdl_video.cpp): SDL's video subsystem ----
// True when SDL's video runs; the first ask starts it (StartVideo), every later one only looks.
// `call`: the Win32 call asking, for the trace.
bool VideoReady(const char* call);
// The process's start-up with the window system, once: the allocator's tuning, SDL's hints and
// driver, the first connection, then the X error handlers, the close request's signals and the
// window system's own events. False when there is no display; says why on stderr.
bool StartVideo(const char* call);
void VideoShutdown();
// The window system the started video runs on: a Wayland compositor (SDL's wayland driver,
// EGL), an X server (SDL's x11 driver, GLX, RandR), one of SDL's drivers that draw nowhere (the
// tests'), or none (not started, or failed). CRS_VIDEO chooses (the README says how).
enum class Backend { kNone, kX11, kWayland, kHeadless };
Backend CurrentBackend();
// Sanitized builds only (else nothing): the OpenGL driver's modules SDL loaded stay mapped until
// the process ends, so that the leak checker at exit can still name the code that allocated.
void KeepDriversLoaded();

// ---- the Wayland session (sdl_wayland_session.cpp) ----
// Asks the compositor WAYLAND_DISPLAY names for a connection and one round trip, waiting at most
// `seconds`: kCompositorAnswered, kCompositorSilent (it did not answer in time) or kNoCompositor
// (WAYLAND_DISPLAY unset or empty, or no compositor there).
constexpr int kNoCompositor = -1;
constexpr int kCompositorSilent = -2;
constexpr int kCompositorAnswered = 1;
int ProbeWayland(int seconds);
// Starts SDL's video on its Wayland driver (SDL_HINT_VIDEODRIVER already says so), every window
// carrying the program's name as its app id; false when SDL cannot.
bool StartWaylandVideo();
// The Wayland display of a native window; false when it is no Wayland window.
bool NativeWayland(SDL_Window* native, wl_display** display);
// Tells the compositor that a shown native window that cannot be resized keeps its size (a
// dialog, which tiling compositors float). Nothing on other window systems.
void KeepFixedSize(SDL_Window* native);
// Instead of its destruction: hides a native window that has a frame drawn through libdecor and
// keeps it until the video ends (true), as SDL 2.26 would free the window and leave its frame
// alive, whose next configure event reaches freed memory. False for any other window.
bool KeepFramedWaylandWindow(SDL_Window* native);
// The connection to the Wayland compositor failed (it ended, or refused a request): as for a lost
// X display, stderr says so and the process ends with kExitDisplayLost. Nothing while it works.
void EndIfWaylandLost();

// ---- the desktop's scale ----
// Dots per inch: 96 at a scale of 1 (100 %), 192 at 2. The dialog manager lays its dialogs out
// and paints them at this scale; OpenGL windows keep the pixel size the program asks for.
constexpr int kDefaultDpi = 96;
constexpr int kLargestDpi = 480;  // 500 %, the largest scale the platform offers
// The dots per inch a dialog is laid out at, read anew at each call (sdl_video.cpp): X11's
// Xft.dpi; 96 on Wayland, whose output scale a dialog's buffer takes as it is painted.
int DesktopDpi();
// X11 (x11_desktop_scale.cpp): Xft.dpi of the display's X resources; 96 when unset.
int X11DesktopDpi();
// Xft.dpi in the text of X resources, looked up as Xft looks it up and rounded to a whole number
// within 96..480; 96 when it is missing or no positive number.
int DpiFromResources(const char* resources);

// ---- the X error handlers (sdl_x11_errors.cpp) ----
// Installs the layer's X error handler and I/O error handler once the video subsystem runs on
// X11. The error handler only notes each error (NoteXError); the next pump acts on them
// (ActOnXErrors): an error about a window that is already gone is a trace line, one about a live
// window's native window means another client destroyed it (the window gets WM_CLOSE), any other
// is a trace line. The I/O error handler is the lost connection: it ends the process.
void InstallXErrorHandler();
// The process's exit status when the connection to the display is lost while it runs; stderr
// says so (the README's table of exit statuses).
constexpr int kExitDisplayLost = 3;
void NoteXError(unsigned long resource, unsigned code, unsigned request, unsigned minor);
void ActOnXErrors(const char* call);
// Before SDL's video ends (and puts the earlier handler back): the errors still due are noted.
void SettleXErrors();
// An X event: a native window destroyed by another client is handled as above.
void NoteWindowDestroyed(const _XEvent& event, const char* call);
// Destroys a native window, remembering its X id for the error handler.
void DestroyNativeWindow(SDL_Window* native);

// ---- SDL's X11 connection (sdl_x11_connection.cpp) ----
// Asks the X server that DISPLAY names for a new connection, waiting at most `seconds`: the
// number of the screen DISPLAY names; kXDisplaySilent when the server did not answer in time (one
// that accepts and never speaks); kNoXDisplay when there is none to ask, or it cannot be opened.
constexpr int kNoXDisplay = -1;
constexpr int kXDisplaySilent = -2;
int ProbeDisplay(int seconds);
// A window-system event SDL passes on: an X event goes to NoteNumLock, NoteWindowDestroyed and
// NoteFrameExtents, in that order.
void NoteNativeEvent(const SDL_SysWMmsg* message, const char* call);
// Waits at most `milliseconds` for the window system's input, without SDL's own wait.
void WaitForNativeInput(SDL_Window* native, int milliseconds);
// The X connection and window of a native window; false when it is no X11 window.
bool NativeX11(SDL_Window* native, _XDisplay** display, unsigned long* xwindow);

// ---- Num Lock (x11_num_lock.cpp) ----
// The X key event that SDL's next key event is made from comes first, as a window-system event:
// notes whether its modifier state has Num Lock on (State().input.numLock).
void NoteNumLock(const _XEvent& event);

// A key-down message just posted and the character SDL's text input gave for it, so that
// TranslateMessage gives the layout's character, shift level included.
struct KeyCharacter {
  WPARAM virtualKey;
  LPARAM lParam;
  int character;  // Windows-1252; 0 when no text came with the key
};

// ---- windowing's parts of the state record (State().windows, .queue, .input, .video, .x11) ----

// State().windows: window_table.cpp, sdl_window.cpp, sdl_window_geometry.cpp, sdl_focus.cpp
struct WindowsPart {
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<WindowClass>> classes;
  uintptr_t nextWindow = 0x10000;
  HWND focus = nullptr;  // the keyboard focus as the layer tracks it
  int cursorCounter = 0;
  int frameWidth = 0, frameHeight = 0;  // the last frame a manager gave (SM_CXMAXTRACK)
};

// State().queue: message_queue.cpp
struct QueuePart {
  std::deque<MSG> posted;
  bool quitRequested = false;
  int quitCode = 0;
};

// State().input: sdl_events.cpp, x11_num_lock.cpp
struct InputPart {
  std::deque<KeyCharacter> recentKeys;
  bool askingPolicy = false;     // the layer itself is asking a window about the screen saver
  bool saverOffPending = false;  // kept off once every shown window has its first picture
  // Num Lock in the X key event that SDL's next key event comes from (x11_num_lock.cpp): 1 on, 0
  // off, -1 not known (no X key event seen: another window system); then SDL's own record decides.
  int numLock = -1;
  _XDisplay* numLockDisplay = nullptr;  // the connection whose Num Lock modifier is known
  unsigned numLockMask = 0;             // the modifier bits that Num Lock sets
};

// State().video: sdl_video.cpp
struct VideoPart {
  int state = 0;   // 0 untried, 1 ready, -1 failed
  int screen = 0;  // the X screen DISPLAY names (SDL offers other screens' desktop mode alone)
};

// State().x11: sdl_x11_*.cpp, x11_window.cpp
struct X11Part {
  // The X ids of native windows the layer destroyed, the latest last (see sdl_x11_errors.cpp).
  static const size_t kGoneKept = 64;
  unsigned long gone[kGoneKept] = {};
  size_t nextGone = 0;
  void (*previousHandler)() = nullptr;  // the X error handler before the layer's
  bool handlerInstalled = false;
  GlxErrors::Scope* catching = nullptr;  // the innermost GlxErrors still catching
  // The errors the handler noted since the last pump.
  struct NotedError {
    unsigned long resource;
    unsigned code, request, minor;
  };
  static const size_t kNotedKept = 64;
  NotedError notes[kNotedKept] = {};
  size_t noted = 0, dropped = 0;
  // SDL's connection, once a native window named it, until the video shuts down and SDL closes it.
  _XDisplay* sdlDisplay = nullptr;
  bool pipeWatched = false;  // SIGPIPE is taken for the lost connection where it is SDL's
  // Atoms, interned once per connection.
  _XDisplay* atomsOf = nullptr;
  unsigned long supportingWmCheck = 0, supported = 0, frameExtents = 0, requestFrameExtents = 0;
  unsigned long wmPid = 0, wmIcon = 0;
  bool frameTimeoutSaid = false;  // the trace said once that no manager answered
};

}  // namespace layer
