// Windows on SDL2 (the X11 class hint, visual and frame in x11_window.cpp; the focus in
// sdl_focus.cpp; their rectangles and sizes in sdl_window_geometry.cpp): CreateWindowExA,
// DestroyWindow, IsWindow, ShowWindow, GetWindowTextA, GetWindowLongA (the style, extended style
// and id) and ShowCursor; the native window made, made again for OpenGL and released. Child
// windows are records without a native window. Leaves out WM_CREATE, WM_GETMINMAXINFO and the other
// non-client messages, owner windows, menus, class icons (every window shows the program's own)
// and the Z order.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/faults.h"
#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

WindowClass* ClassOf(const std::string& name, HINSTANCE instance) {
  WindowClass* c = FindClass(name, instance);
  return c ? c : FindClassAnyInstance(name);
}

// `call` is the layer call that makes the window, for the trace.
SDL_Window* MakeNative(const char* call, const Window& w, bool opengl, unsigned long visualId,
                       int x, int y, int clientWidth, int clientHeight) {
  bool wayland = CurrentBackend() == Backend::kWayland;
  Uint32 flags = SDL_WINDOW_HIDDEN;
  // Where the window system scales windows (Wayland), a window's size is in the desktop's units.
  // The dialog manager paints its windows' buffers at the output's scale, crisp; an OpenGL
  // window's buffer stays the size in units, which the compositor scales, as the platform does
  // for a program that does not say it knows of scaling: the program's pixels are units. A popup
  // that takes a granted fullscreen mode is in the output's own pixels, as a display mode is.
  bool takesMode =
      (w.style & WS_POPUP) && !(w.style & WS_CHILD) && State().displayModes.grant.granted;
  if (!(opengl && wayland) || takesMode) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (opengl) flags |= SDL_WINDOW_OPENGL;
  if (w.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  // A popup without a caption has no title bar; the window system cannot draw a frame alone.
  if ((w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
  // While the screen saver is kept off, SDL 2.26's Wayland driver gives every new window an idle
  // inhibitor at once, on a surface that is not yet a window for the compositor, and sway 1.7 can
  // crash on that. The saver is let be while the window is made, and kept off again once every
  // shown window has its first picture (KeepScreenSaverOff).
  if (wayland && !SDL_IsScreenSaverEnabled()) {
    SDL_EnableScreenSaver();
    State().input.saverOffPending = true;
  }
  if (visualId && wayland) {
    // SDL's EGL picks the window's configuration from the OpenGL attributes as it makes it.
    if (opengl) ApplyFormatOf(visualId);
  } else if (visualId) {
    std::string id = std::to_string(visualId);
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id.c_str());
  }
  // SDL loads the OpenGL driver with the first OpenGL window and tries a context of its own on
  // it. A driver that fails there fails the context calls too, which say so: the window stands.
  std::unique_ptr<GlxErrors> glx(opengl ? new GlxErrors(call) : nullptr);
  // A window without a caption (the start-up dialog) is named on the desktop by the program.
  std::string title =
      w.title.empty() ? std::string(CRS_PROGRAM_NAME) : Utf8FromAnsi(w.title.c_str());
  SDL_Window* native = SDL_CreateWindow(title.c_str(), x, y, clientWidth > 0 ? clientWidth : 1,
                                        clientHeight > 0 ? clientHeight : 1, flags);
  if (glx) glx->End(native);
  if (visualId && !wayland) SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
  if (native) NameOnTheDesktop(native);
  if (native && opengl) KeepDriversLoaded();
  return native;
}

// What the native window was made on: its X visual, or on EGL the configuration asked for (SDL
// takes one with exactly the format's sizes; wglCreateContext says when it did not).
unsigned long MadeOn(SDL_Window* native, unsigned long asked) {
  return CurrentBackend() == Backend::kWayland ? asked : VisualOf(native);
}

// Makes the window's native window again for OpenGL on `visualId` at the client placement given,
// and puts it in place of the old one, which goes (after a context current on it); false, the old
// one kept, when SDL cannot make it.
bool RemakeNative(const char* call, Window* w, unsigned long visualId, int x, int y,
                  int clientWidth, int clientHeight) {
  SDL_Window* fresh = MakeNative(call, *w, true, visualId, x, y, clientWidth, clientHeight);
  if (!fresh) return false;
  NativeWindowGoing(w);
  DestroyNativeWindow(w->native);
  w->native = fresh;
  w->nativeId = SDL_GetWindowID(fresh);
  w->opengl = true;
  w->visualId = MadeOn(fresh, visualId);
  w->presented = false;
  return true;
}

// The native window goes, after the context current on it and the fullscreen mode it holds.
void ReleaseNative(Window* w) {
  if (!w->native) return;
  NativeWindowGoing(w);
  DialogSurfaceGoing(w);
  FullscreenWindowGoing(w);
  DestroyNativeWindow(w->native);
  w->native = nullptr;
  w->nativeId = 0;
}

BOOL DestroyTree(HWND handle) {
  Window* w = FindWindow(handle);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;  // a WM_DESTROY handler destroying its own window again
  w->destroying = true;
  if (State().windows.focus && IsWithin(State().windows.focus, handle))
    State().windows.focus = nullptr;
  SendMessageA(handle, WM_DESTROY, 0, 0);
  for (HWND other : AllWindows()) {
    Window* child = FindWindow(other);
    if (child && child->parent == handle && (child->style & WS_CHILD)) DestroyTree(other);
  }
  w = FindWindow(handle);
  if (!w) return TRUE;
  ReleaseNative(w);
  if (WindowClass* c = ClassOf(w->className, w->instance)) --c->liveWindows;
  DiscardMessagesFor(handle);
  RemoveWindow(handle);
  return TRUE;
}

}  // namespace

bool ReplaceNativeWindow(Window* w, unsigned long visualId) {
  if (!w || !w->native) return false;
  int x, y, width, height;
  SDL_GetWindowPosition(w->native, &x, &y);
  SDL_GetWindowSize(w->native, &width, &height);
  if (!RemakeNative("SetPixelFormat", w, visualId, x, y, width, height)) {
    Trace("SetPixelFormat", "SDL cannot make the window again for OpenGL: %s", SDL_GetError());
    return false;
  }
  if (w->style & WS_POPUP) AdoptFullscreenWindow(w);
  if (State().windows.cursorCounter < 0) SDL_ShowCursor(SDL_DISABLE);
  if (w->visible) {
    SDL_ShowWindow(w->native);
    KeepFixedSize(w->native);
  }
  return true;
}

void ReleaseNativeWindows() {
  for (HWND handle : AllWindows()) {
    if (Window* w = FindWindow(handle)) ReleaseNative(w);
  }
  State().windows.windows.clear();
}

}  // namespace layer

using layer::State;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  (void)param;
  if (faults::ShouldFail(faults::CreateWindowExA_)) return nullptr;
  if (!className || IS_INTRESOURCE(className)) {
    layer::Trace("CreateWindowExA", "no class name (a class atom is not provided)");
    return nullptr;
  }
  layer::WindowClass* windowClass = layer::ClassOf(className, instance);
  if (!windowClass) {
    layer::Trace("CreateWindowExA", "no window class \"%s\" is registered", className);
    return nullptr;
  }
  bool child = (style & WS_CHILD) != 0;
  if (child ? !layer::FindWindow(parent) : (parent && !layer::FindWindow(parent))) {
    layer::Trace("CreateWindowExA", "parent %p is no window", static_cast<void*>(parent));
    return nullptr;
  }

  auto w = std::make_unique<layer::Window>();
  w->className = windowClass->name;
  w->procedure = windowClass->procedure;
  w->title = windowName ? windowName : "";
  w->style = style;
  w->exStyle = exStyle;
  w->parent = parent;
  w->instance = instance;
  w->id = child ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
  // CW_USEDEFAULT is the most negative int; the window system then places the window itself.
  bool defaultPlace = x == INT_MIN;
  w->x = defaultPlace ? 0 : x;
  w->y = defaultPlace ? 0 : y;
  w->width = width == INT_MIN ? 640 : width;
  w->height = width == INT_MIN ? 480 : height;

  if (!child) {
    if (!layer::VideoReady("CreateWindowExA")) {
      layer::Trace("CreateWindowExA", "no display");
      return nullptr;
    }
    // Only windows that draw with OpenGL get an OpenGL native window: the dialog manager paints
    // its windows through SDL's window surface, which an OpenGL window cannot give.
    bool opengl = (windowClass->style & CS_OWNDC) != 0;
    unsigned long visual = opengl ? layer::PreferredVisual(nullptr) : 0;
    int nx = defaultPlace ? int(SDL_WINDOWPOS_UNDEFINED) : w->x;
    int ny = defaultPlace ? int(SDL_WINDOWPOS_UNDEFINED) : w->y;
    // Until the window is shown its frame is unknown, so the client starts at the outer size,
    // within the maximum tracking size.
    int cw, ch;
    layer::ClientFor(*w, w->width, w->height, &cw, &ch);
    w->native = layer::MakeNative("CreateWindowExA", *w, opengl, visual, nx, ny, cw, ch);
    if (!w->native) {
      layer::Trace("CreateWindowExA", "SDL cannot make the native window: %s", SDL_GetError());
      return nullptr;
    }
    w->nativeId = SDL_GetWindowID(w->native);
    w->opengl = opengl;
    w->visualId = layer::MadeOn(w->native, visual);
    if (opengl && !visual) {
      // The first OpenGL window tells the layer which formats the display offers; it is made again
      // on the visual most programs' format gets (where SDL cannot, it stays on SDL's).
      unsigned long preferred = layer::PreferredVisual(w->native);
      if (preferred && preferred != w->visualId)
        layer::RemakeNative("CreateWindowExA", w.get(), preferred, nx, ny, cw, ch);
    }
    if (State().windows.cursorCounter < 0) SDL_ShowCursor(SDL_DISABLE);
  }

  layer::Window* raw = w.get();
  HWND handle = layer::AddWindow(std::move(w));
  ++windowClass->liveWindows;
  if (!child && (style & WS_POPUP)) layer::AdoptFullscreenWindow(raw);
  if (style & WS_VISIBLE) {
    raw->visible = false;
    ShowWindow(handle, SW_SHOW);
  }
  return handle;
}

BOOL DestroyWindow(HWND window) {
  if (faults::ShouldFail(faults::DestroyWindow_)) return FALSE;
  if (!layer::FindWindow(window)) {
    layer::Trace("DestroyWindow", "%p is no window", static_cast<void*>(window));
    return FALSE;
  }
  return layer::DestroyTree(window);
}

BOOL IsWindow(HWND window) {
  return layer::FindWindow(window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
  layer::Window* w = layer::FindWindow(window);
  if (!w) return FALSE;
  BOOL wasVisible = w->visible ? TRUE : FALSE;
  if (command == SW_HIDE) {
    w->visible = false;
    if (w->native) SDL_HideWindow(w->native);
    return wasVisible;
  }
  bool firstShow = !w->visible;
  if (firstShow) w->presented = false;
  w->visible = true;
  if (!w->native) return wasVisible;
  bool framed = firstShow && !(SDL_GetWindowFlags(w->native) & SDL_WINDOW_FULLSCREEN);
  if (framed) {
    // The outer size is what was asked for, so the client is that less the frame.
    w->frameLeft = w->frameTop = w->frameRight = w->frameBottom = 0;
    // There is no frame on a window without decorations.
    if (!(SDL_GetWindowFlags(w->native) & SDL_WINDOW_BORDERLESS)) layer::AskFrame(w);
    layer::FitToFrame(w);
  }
  SDL_ShowWindow(w->native);
  layer::KeepFixedSize(w->native);
  // A manager that sets the frame only as it maps the window may have set it by now; otherwise
  // its PropertyNotify fits the window later (layer::NoteFrameExtents).
  if (framed && layer::ReadAwaitedFrame(w)) layer::FitToFrame(w);
  switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      SDL_MinimizeWindow(w->native);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      SDL_RestoreWindow(w->native);
      break;
  }
  // The program relies on a size message having arrived while the window was being shown.
  bool minimized = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
  layer::ReportSize("ShowWindow", w, true, minimized);
  return wasVisible;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  layer::Window* w = layer::FindWindow(window);
  if (!w || !text || size <= 0) {
    layer::Trace("GetWindowTextA", "%s", !w ? "no such window" : "no buffer to fill");
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  // Cut to the buffer, which always ends in a null character.
  int n = static_cast<int>(std::min<size_t>(w->title.size(), static_cast<size_t>(size - 1)));
  std::memcpy(text, w->title.data(), static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

LONG GetWindowLongA(HWND window, int index) {
  layer::Window* w = layer::FindWindow(window);
  if (!w) {
    layer::Trace("GetWindowLongA", "no such window");
    return 0;
  }
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_ID:
      return w->id;
  }
  layer::Trace("GetWindowLongA", "index %d is not kept", index);
  return 0;
}

int ShowCursor(BOOL show) {
  int& counter = State().windows.cursorCounter;
  counter += show ? 1 : -1;
  if (layer::VideoReady("ShowCursor")) SDL_ShowCursor(counter >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return counter;
}
