// The layer's own process-wide state and the seams between its files. Only files in platform/
// include this header; the program sees win32.h alone.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resource_format.h"  // the resources: compiled files, dialog templates, bitmaps
#include "win32.h"

struct SDL_Window;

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
  // Native-window bookkeeping (sdl_window.cpp, sdl_events.cpp, sdl_gl.cpp).
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;  // window-manager frame
  int sizeWidth = -1, sizeHeight = -1, sizeType = -1;                // what the last WM_SIZE said
  bool opengl = false;         // the native window was made for OpenGL
  unsigned long visualId = 0;  // its X visual when made for a pixel format (0: SDL's choice)
  bool saverAllowed = false;   // its procedure let SC_SCREENSAVE reach DefWindowProcA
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

// ---- the thread's message queue (message_queue.cpp) ----
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool QueueHasMessages();
void DiscardMessagesFor(HWND window);

// ---- windows (sdl_window.cpp) ----
// Replaces the native window of a top-level window with one made for OpenGL on the given X
// visual (0: SDL's choice), keeping its handle, caption, placement and visibility.
bool ReplaceNativeWindow(Window* window, unsigned long visualId);
// Gives the keyboard focus to `window` (or none) as the layer tracks it, without asking the
// window system; WM_KILLFOCUS and WM_SETFOCUS are sent, or posted when `post` is set.
void TakeFocus(HWND window, bool post);
// Sends (or posts) WM_SIZE when the native window's client size or state differs from what
// the last WM_SIZE said; `minimized` reports 0 x 0 SIZE_MINIMIZED.
void ReportSize(Window* window, bool send, bool minimized = false);
// The top-level window that owns `window` (itself when it has no parent).
Window* TopLevel(Window* window);

// ---- OpenGL (sdl_gl.cpp) ----
// The X visual a new OpenGL window starts with: that of the format most programs ask for.
unsigned long PreferredVisual(SDL_Window* probe);
// Catches the X errors of the layer's own GLX requests while it lives, so that a missing or
// broken OpenGL driver makes the call that meets it fail instead of ending the process. Errors of
// other requests go on to the handler that was there before, as if nothing had caught them. The
// handler is Xlib's one for the whole process: it is put in place here and put back by End.
class GlxErrors {
 public:
  explicit GlxErrors(const char* call);  // the layer call, for the trace
  ~GlxErrors();                          // Ends, if End was not called
  GlxErrors(const GlxErrors&) = delete;
  GlxErrors& operator=(const GlxErrors&) = delete;
  // Waits until the X server has answered every request so far on the display of `native` (when
  // there is one), then puts the previous handler back. True when a GLX request failed; the
  // trace says which and why.
  bool End(SDL_Window* native);
  struct State;

 private:
  std::unique_ptr<State> state;
};
// A native window is going away: a context current on it is released first.
void NativeWindowGoing(Window* window);
// Keeps an OpenGL window within the largest drawable its contexts take (GL_MAX_VIEWPORT_DIMS),
// sizing it back when something outside made it larger: the driver draws into a buffer of the
// window's size, and past that it can crash. `width` and `height`, the client size in pixels,
// are clamped alike. Nothing before a context was first made current.
void KeepWithinGlLimit(Window* window, int* width, int* height);

// ---- display modes (sdl_display.cpp) ----
// A new WS_POPUP window takes a granted fullscreen mode, if one is waiting.
void AdoptFullscreenWindow(Window* window);
void FullscreenWindowGoing(Window* window);

// ---- events (sdl_events.cpp): turns pending SDL events into posted messages ----
void PumpEvents();
// The character a key-down message stands for (0 for none), for TranslateMessage.
int CharacterForKey(WPARAM virtualKey, LPARAM lParam);
// Called by DefWindowProcA when a screen-saver or monitor-power command reaches it: the window's
// procedure did not swallow it, so the screen saver may run while this window is in front.
void AllowScreenSaver(HWND window);
// A window came to the front: asks its procedure with WM_SYSCOMMAND SC_SCREENSAVE and
// SC_MONITORPOWER, and keeps the screen saver off while it swallows either.
void ApplyScreenSaverPolicy(Window* window);

// ---- fonts (fc_match.cpp): the font mapper, shared by the glyph lists and the dialog manager ----
struct FaceFile {
  std::string path;    // font file
  int index = 0;       // face index within the file
  std::string family;  // the family fontconfig matched
};
// The installed face closest to the request, as the platform's font mapper picks one: by face
// name, pixel height, weight (FW_*; 0 any) and italic. Fails only when no font is installed.
bool MatchFace(const std::string& faceName, int pixelHeight, int weight, bool italic,
               FaceFile* result);

// ---- video (sdl_video.cpp): SDL's video subsystem, started on first use ----
bool VideoReady();  // false when there is no display; says why on stderr once
void VideoShutdown();

// ---- SDL's X11 connection (sdl_x11.cpp) ----
// Installs the layer's X error handler once the video subsystem runs on X11: errors about windows
// the layer already destroyed become trace lines, every other error goes to the handler before.
void InstallXErrorHandler();
// Destroys a native window, remembering its X id for the error handler.
void DestroyNativeWindow(SDL_Window* native);
// Waits at most `milliseconds` for the window system's input, without SDL's own wait.
void WaitForNativeInput(SDL_Window* native, int milliseconds);

}  // namespace layer
