// The layer's own process-wide state and the seams between its files. Only files in platform/
// include this header; the program sees win32.h alone.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  int pixelFormat = 0;       // 0 until SetPixelFormat
  HGDIOBJ font = nullptr;    // the selected font object
  bool released = false;     // ReleaseDC was called (a private DC stays valid)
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
  int id = 0;                // control identifier for children
  int x = 0, y = 0;          // outer rectangle (screen coordinates for top-level windows,
  int width = 0, height = 0; // parent-client coordinates for children)
  SDL_Window* native = nullptr;
  unsigned nativeId = 0;     // SDL window id
  bool visible = false;
  bool destroying = false;
  std::unique_ptr<DeviceContext> dc;
  void* extra = nullptr;     // owned by the dialog manager for dialogs and their controls
};

// ---- the window table (window_table.cpp) ----
HWND AddWindow(std::unique_ptr<Window> window);  // assigns the handle
Window* FindWindow(HWND handle);                 // null for a null or dead handle
Window* FindWindowByNativeId(unsigned nativeId);
void RemoveWindow(HWND handle);                  // frees the record
std::vector<HWND> AllWindows();
WindowClass* FindClass(const std::string& name, HINSTANCE instance);
WindowClass* FindClassAnyInstance(const std::string& name);
DeviceContext* FindDeviceContext(HDC handle);

// ---- the thread's message queue (message_queue.cpp) ----
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool QueueHasMessages();
void DiscardMessagesFor(HWND window);

// ---- events (sdl_events.cpp): turns pending SDL events into posted messages ----
void PumpEvents();
// The character a key-down message stands for (0 for none), for TranslateMessage.
int CharacterForKey(WPARAM virtualKey, LPARAM lParam);
// Called by DefWindowProcA when a screen-saver or monitor-power command reaches it: the window's
// procedure did not swallow it, so the screen saver may run while this window is in front.
void AllowScreenSaver(HWND window);

// ---- fonts (fc_match.cpp): the font mapper, shared by the glyph lists and the dialog manager ----
struct FaceFile {
  std::string path;   // font file
  int index = 0;      // face index within the file
  std::string family; // the family fontconfig matched
};
// The installed face closest to the request, as the platform's font mapper picks one: by face
// name, pixel height, weight (FW_*; 0 any) and italic. Fails only when no font is installed.
bool MatchFace(const std::string& faceName, int pixelHeight, int weight, bool italic,
               FaceFile* result);

// ---- video (sdl_video.cpp): SDL's video subsystem, started on first use ----
bool VideoReady();  // false when there is no display; says why on stderr once
void VideoShutdown();

}  // namespace layer
