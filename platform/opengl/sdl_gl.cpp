// Device contexts, pixel formats and OpenGL contexts on SDL2: GetDC, ReleaseDC,
// ChoosePixelFormat, SetPixelFormat, GetPixelFormat, DescribePixelFormat, wglCreateContext,
// wglMakeCurrent, wglDeleteContext, wglGetCurrentContext and SwapBuffers. The formats are the
// display's GLX configurations (glx_formats.cpp) on X11, its EGL configurations (egl_formats.cpp)
// on Wayland; GDI drawing, layer planes, sharing and wglGetProcAddress are left out (fonts and
// glyph lists live in their own files). The X errors of the layer's own GLX requests are caught
// around them (glx_errors.cpp), so that a missing or broken driver is a failure result.
#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "core/faults.h"
#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

void Enumerate(SDL_Window* native) {
  if (State().gl.enumerated || !native) return;
  State().gl.enumerated = true;
  _XDisplay* display;
  unsigned long xwindow;
  wl_display* wayland;
  if (NativeX11(native, &display, &xwindow))
    EnumerateGlxFormats(display, &State().gl.formats);
  else if (NativeWayland(native, &wayland))
    EnumerateEglFormats(wayland, &State().gl.formats);
  if (!State().gl.formats.empty()) return;
  // Where the window system lists no configurations (the offscreen driver), the usual ones; SDL
  // asks the driver for at least these sizes.
  State().gl.formats = {{DescribeFormat(true, 32, 8, 8, 8, 0, 24, 8), 0},
                        {DescribeFormat(true, 32, 8, 8, 8, 8, 24, 8), 0},
                        {DescribeFormat(true, 32, 8, 8, 8, 0, 0, 0), 0},
                        {DescribeFormat(false, 32, 8, 8, 8, 0, 24, 8), 0},
                        {DescribeFormat(true, 16, 5, 6, 5, 0, 16, 0), 0}};
}

// How far a format is from a request; lower is closer. A missing buffer that was asked for
// weighs more than any difference in size.
int Distance(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
  auto part = [](int wanted, int had, int weight) {
    if (wanted > 0 && had == 0) return 10000;
    if (had < wanted) return (wanted - had) * weight * 4;
    return (had - wanted) * weight;
  };
  int d = 0;
  if (want.cColorBits) d += part(want.cColorBits, have.cColorBits, 8);
  d += part(want.cAlphaBits, have.cAlphaBits, 2);
  d += part(want.cDepthBits, have.cDepthBits, 2);
  d += part(want.cStencilBits, have.cStencilBits, 2);
  d += part(want.cAccumBits, have.cAccumBits, 1);
  d += part(want.cAuxBuffers, have.cAuxBuffers, 1) * 8;
  if ((want.dwFlags & 0x2) != (have.dwFlags & 0x2)) d += 500;  // stereo
  return d;
}

int Closest(const PIXELFORMATDESCRIPTOR& want) {
  if (want.iPixelType != PFD_TYPE_RGBA) return 0;
  const DWORD dontCare = 0x40000000;  // PFD_DOUBLEBUFFER_DONTCARE
  int best = 0, bestDistance = 0;
  for (size_t i = 0; i < State().gl.formats.size(); ++i) {
    const PIXELFORMATDESCRIPTOR& have = State().gl.formats[i].pfd;
    if (!(want.dwFlags & dontCare) &&
        (want.dwFlags & PFD_DOUBLEBUFFER) != (have.dwFlags & PFD_DOUBLEBUFFER))
      continue;
    int d = Distance(want, have);
    if (best == 0 || d < bestDistance) {
      best = static_cast<int>(i) + 1;
      bestDistance = d;
    }
  }
  return best;
}

// The window a device context draws on, when it can take OpenGL at all.
Window* NativeOf(DeviceContext* dc) {
  Window* w = dc ? TopLevel(dc->window) : nullptr;
  return w && w->native ? w : nullptr;
}

void ApplyAttributes(const PIXELFORMATDESCRIPTOR& pfd) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, pfd.cRedBits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, pfd.cGreenBits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, pfd.cBlueBits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, pfd.cAlphaBits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, pfd.cDepthBits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, pfd.cStencilBits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, pfd.cAccumRedBits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, pfd.cAccumGreenBits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, pfd.cAccumBlueBits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, pfd.cAccumAlphaBits);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (pfd.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_STEREO, (pfd.dwFlags & 0x2) ? 1 : 0);
  // No version, profile or flags: SDL then makes a legacy context, which is the compatibility
  // profile, so immediate mode, display lists and GLU work.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
}

void ReleaseCurrent() {
  if (State().gl.current) {
    GlxErrors glx("wglMakeCurrent");
    SDL_GL_MakeCurrent(nullptr, nullptr);
    glx.End(State().gl.currentWindow ? State().gl.currentWindow->native : nullptr);
  }
  State().gl.current = nullptr;
  State().gl.currentWindow = nullptr;
}

}  // namespace

PIXELFORMATDESCRIPTOR DescribeFormat(bool doubleBuffer, int colourBits, int red, int green,
                                     int blue, int alpha, int depth, int stencil) {
  PIXELFORMATDESCRIPTOR pfd;
  std::memset(&pfd, 0, sizeof pfd);
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffer ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(colourBits);
  pfd.cRedBits = static_cast<BYTE>(red);
  pfd.cGreenBits = static_cast<BYTE>(green);
  pfd.cBlueBits = static_cast<BYTE>(blue);
  pfd.cAlphaBits = static_cast<BYTE>(alpha);
  pfd.cDepthBits = static_cast<BYTE>(depth);
  pfd.cStencilBits = static_cast<BYTE>(stencil);
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}

unsigned long PreferredVisual(SDL_Window* probe) {
  if (!State().gl.enumerated) {
    if (!probe) return 0;
    Enumerate(probe);
    // The format a double-buffered 32-bit request without extra buffers gets.
    int index = Closest(DescribeFormat(true, 32, 0, 0, 0, 0, 0, 0));
    if (index) State().gl.preferred = State().gl.formats[index - 1].visual;
  }
  return State().gl.preferred;
}

void ApplyFormatOf(unsigned long visual) {
  for (const PixelFormat& f : State().gl.formats)
    if (f.visual == visual) {
      ApplyAttributes(f.pfd);
      return;
    }
}

void KeepWithinGlLimit(const char* call, Window* w, int* pixelWidth, int* pixelHeight) {
  int mostWidth = State().gl.maxWidth, mostHeight = State().gl.maxHeight;
  if (!w || !w->opengl || !w->native || mostWidth <= 0 || mostHeight <= 0) return;
  if (*pixelWidth <= mostWidth && *pixelHeight <= mostHeight) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(w->native, &width, &height);
  // SDL sizes windows in points and the drawable is in pixels (the same on X11).
  auto within = [](int points, int pixels, int most) {
    return pixels > most ? static_cast<int>(static_cast<long long>(points) * most / pixels)
                         : points;
  };
  Trace(call, "%d x %d pixels is more than the OpenGL contexts take: sized back to %d x %d",
        *pixelWidth, *pixelHeight, std::min(*pixelWidth, mostWidth),
        std::min(*pixelHeight, mostHeight));
  // Asked over the connection the driver asks the window's size on, so the driver, which asks
  // before its next drawing, never sees the larger size.
  SDL_SetWindowSize(w->native, within(width, *pixelWidth, mostWidth),
                    within(height, *pixelHeight, mostHeight));
  if (*pixelWidth > mostWidth) *pixelWidth = mostWidth;
  if (*pixelHeight > mostHeight) *pixelHeight = mostHeight;
}

void NativeWindowGoing(Window* window) {
  // The context stays alive for wglDeleteContext; it is no longer current on a dead drawable.
  if (State().gl.currentWindow == window) ReleaseCurrent();
}

void ReleaseGlContexts() {
  ReleaseCurrent();
  for (auto& entry : State().gl.contexts) SDL_GL_DeleteContext(entry.second.sdl);
  State().gl.contexts.clear();
}

GlContext* CurrentGlContext() {
  GlPart& gl = State().gl;
  if (!gl.current) return nullptr;
  auto it = gl.contexts.find(reinterpret_cast<uintptr_t>(gl.current));
  if (it == gl.contexts.end() || SDL_GL_GetCurrentContext() != it->second.sdl) return nullptr;
  return &it->second;
}

void* GlProcAddress(const char* name) {
  return SDL_GL_GetProcAddress(name);
}

}  // namespace layer

using layer::State;

HDC GetDC(HWND window) {
  if (faults::ShouldFail(faults::GetDC_)) return nullptr;
  layer::Window* w = layer::FindWindow(window);
  if (!w) {
    layer::Trace("GetDC", "%p is no window", static_cast<void*>(window));
    return nullptr;
  }
  if (!w->dc) {
    // Every window keeps one device context for its life, as CS_OWNDC gives on Windows;
    // a window without that style gets the same, which its callers cannot tell apart.
    w->dc = std::make_unique<layer::DeviceContext>();
    w->dc->handle = reinterpret_cast<HDC>(State().gl.nextDc);
    State().gl.nextDc += 4;
    w->dc->window = w;
  }
  w->dc->released = false;
  return w->dc->handle;
}

int ReleaseDC(HWND window, HDC dc) {
  if (faults::ShouldFail(faults::ReleaseDC_)) return 0;
  layer::Window* w = layer::FindWindow(window);
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  if (!w || !d || d->window != w) {
    layer::Trace("ReleaseDC", "%p is no device context of window %p", static_cast<void*>(dc),
                 static_cast<void*>(window));
    return 0;
  }
  d->released = true;
  return 1;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (faults::ShouldFail(faults::ChoosePixelFormat_)) return 0;
  layer::Window* w = layer::NativeOf(layer::FindDeviceContext(dc));
  if (!w || !pfd) {
    layer::Trace("ChoosePixelFormat", "%s",
                 !w ? "no device context of a native window" : "no descriptor");
    return 0;
  }
  layer::Enumerate(w->native);
  int format = layer::Closest(*pfd);
  if (!format) layer::Trace("ChoosePixelFormat", "no format of the display matches");
  return format;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  layer::Window* w = layer::NativeOf(layer::FindDeviceContext(dc));
  if (!w) {
    layer::Trace("DescribePixelFormat", "no device context of a native window");
    return 0;
  }
  layer::Enumerate(w->native);
  int count = static_cast<int>(State().gl.formats.size());
  if (!pfd) return count;
  if (format < 1 || format > count) {
    layer::Trace("DescribePixelFormat", "no format %d (the display has %d)", format, count);
    return 0;
  }
  std::memcpy(pfd, &State().gl.formats[format - 1].pfd, bytes < sizeof *pfd ? bytes : sizeof *pfd);
  return count;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  (void)pfd;  // the index says it all; the record is only the caller's note of it
  if (faults::ShouldFail(faults::SetPixelFormat_)) return FALSE;
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (!w) {
    layer::Trace("SetPixelFormat", "no device context of a native window");
    return FALSE;
  }
  if (d->pixelFormat != 0) {
    layer::Trace("SetPixelFormat", "the window's format is set already (%d)", d->pixelFormat);
    return FALSE;
  }
  layer::Enumerate(w->native);
  if (format < 1 || format > static_cast<int>(State().gl.formats.size())) {
    layer::Trace("SetPixelFormat", "no format %d (the display has %zu)", format,
                 State().gl.formats.size());
    return FALSE;
  }
  const layer::PixelFormat& f = State().gl.formats[format - 1];
  // SDL fixes a window's visual when it makes the window, so a window on another visual (or not
  // made for OpenGL) is made again, still hidden, on the visual of this format.
  if (!w->opengl || (f.visual && w->visualId != f.visual)) {
    layer::ApplyAttributes(f.pfd);
    if (!layer::ReplaceNativeWindow(w, f.visual)) return FALSE;  // it said why
    if (f.visual && w->visualId != f.visual) {
      layer::Trace("SetPixelFormat", "SDL made the window on visual 0x%lx, not 0x%lx", w->visualId,
                   f.visual);
      return FALSE;
    }
  }
  d->pixelFormat = format;
  return TRUE;
}

int GetPixelFormat(HDC dc) {
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  return d ? d->pixelFormat : 0;
}

HGLRC wglCreateContext(HDC dc) {
  if (faults::ShouldFail(faults::wglCreateContext_)) return nullptr;
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (!w || !w->opengl || d->pixelFormat == 0) {
    layer::Trace(
        "wglCreateContext", "%s",
        !w ? "no device context of a native window" : "the device context has no pixel format");
    return nullptr;
  }
  layer::ApplyAttributes(State().gl.formats[d->pixelFormat - 1].pfd);
  // SDL makes a new context current; Windows's call leaves the current one as it was.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  layer::GlxErrors glx("wglCreateContext");
  SDL_GLContext context = SDL_GL_CreateContext(w->native);
  if (!context) layer::Trace("wglCreateContext", "SDL cannot make the context: %s", SDL_GetError());
  // On EGL SDL picks the configuration itself, from the sizes the format asked for: one that
  // differs from the format is said (the context is still the caller's).
  PIXELFORMATDESCRIPTOR made;
  const PIXELFORMATDESCRIPTOR& asked = State().gl.formats[d->pixelFormat - 1].pfd;
  if (context && layer::CurrentBackend() == layer::Backend::kWayland &&
      layer::CurrentEglFormat(&made) &&
      (made.cRedBits != asked.cRedBits || made.cGreenBits != asked.cGreenBits ||
       made.cBlueBits != asked.cBlueBits || made.cAlphaBits != asked.cAlphaBits ||
       made.cDepthBits != asked.cDepthBits || made.cStencilBits != asked.cStencilBits))
    layer::Trace("wglCreateContext",
                 "EGL gave %d-%d-%d-%d colour, %d depth and %d stencil bits for format %d",
                 made.cRedBits, made.cGreenBits, made.cBlueBits, made.cAlphaBits, made.cDepthBits,
                 made.cStencilBits, d->pixelFormat);
  if (previous)
    SDL_GL_MakeCurrent(previousWindow, previous);
  else
    SDL_GL_MakeCurrent(nullptr, nullptr);
  if (glx.End(w->native) && context) {
    // A context the server refused is of no use; its release meets the same refusal.
    layer::GlxErrors release("wglCreateContext");
    SDL_GL_DeleteContext(context);
    release.End(w->native);
    context = nullptr;
  }
  if (!context) return nullptr;
  uintptr_t key = State().gl.nextContext;
  State().gl.nextContext += 4;
  layer::GlContext& record = State().gl.contexts[key];
  record.sdl = context;
  record.pixelFormat = d->pixelFormat;
  return reinterpret_cast<HGLRC>(key);
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  if (faults::ShouldFail(faults::wglMakeCurrent_)) return FALSE;
  if (!context) {
    layer::ReleaseCurrent();
    return TRUE;
  }
  auto it = State().gl.contexts.find(reinterpret_cast<uintptr_t>(context));
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (it == State().gl.contexts.end()) {
    layer::Trace("wglMakeCurrent", "%p is no context", static_cast<void*>(context));
    return FALSE;
  }
  if (!w || !w->opengl) {
    layer::Trace("wglMakeCurrent", "no device context of an OpenGL window");
    return FALSE;
  }
  if (d->pixelFormat != it->second.pixelFormat) {
    layer::Trace("wglMakeCurrent", "the context is of format %d, the device context of %d",
                 it->second.pixelFormat, d->pixelFormat);
    return FALSE;
  }
  layer::GlxErrors glx("wglMakeCurrent");
  bool made = SDL_GL_MakeCurrent(w->native, static_cast<SDL_GLContext>(it->second.sdl)) == 0;
  if (!made)
    layer::Trace("wglMakeCurrent", "SDL cannot make the context current: %s", SDL_GetError());
  if (glx.End(w->native) || !made) return FALSE;
  State().gl.current = context;
  State().gl.currentWindow = w;
  // A context first made current takes its drawable's size as its viewport and scissor box: on
  // an emulated mode's window, that of the mode.
  int emulatedWidth, emulatedHeight;
  if (!it->second.everCurrent && layer::EmulatedClientSize(w, &emulatedWidth, &emulatedHeight)) {
    glViewport(0, 0, emulatedWidth, emulatedHeight);
    glScissor(0, 0, emulatedWidth, emulatedHeight);
  }
  it->second.everCurrent = true;
  // What the context can draw into. A window manager keeps a window within its maximum size;
  // the layer sizes back a window made larger by anything else.
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  if (most[0] > 0 && most[1] > 0) {
    State().gl.maxWidth = most[0];
    State().gl.maxHeight = most[1];
    SDL_SetWindowMaximumSize(w->native, most[0], most[1]);
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(w->native, &width, &height);
    layer::KeepWithinGlLimit("wglMakeCurrent", w, &width, &height);
  }
  return TRUE;
}

BOOL wglDeleteContext(HGLRC context) {
  if (faults::ShouldFail(faults::wglDeleteContext_)) return FALSE;
  auto it = State().gl.contexts.find(reinterpret_cast<uintptr_t>(context));
  if (it == State().gl.contexts.end()) {
    layer::Trace("wglDeleteContext", "%p is no context", static_cast<void*>(context));
    return FALSE;
  }
  if (State().gl.current == context) layer::ReleaseCurrent();
  layer::GlxErrors glx("wglDeleteContext");
  SDL_GL_DeleteContext(it->second.sdl);  // which waits for the server's answer itself
  bool refused = glx.End(nullptr);
  State().gl.contexts.erase(it);
  return refused ? FALSE : TRUE;
}

HGLRC wglGetCurrentContext() {
  return State().gl.current;
}

BOOL SwapBuffers(HDC dc) {
  if (faults::ShouldFail(faults::SwapBuffers_)) return FALSE;
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (!w || d->pixelFormat == 0) {
    layer::Trace("SwapBuffers", "no device context of a window with a pixel format");
    return FALSE;
  }
  if (w->nativeGone) {
    layer::Trace("SwapBuffers", "the native window is gone");
    return FALSE;
  }
  // SDL presents only the window whose context is current; anything else presents nothing.
  if (State().gl.currentWindow != w) {
    layer::Trace("SwapBuffers", "no context is current on the window");
    return FALSE;
  }
  int width, height, drawableWidth = 0, drawableHeight = 0;
  if (layer::EmulatedClientSize(w, &width, &height)) {
    SDL_GL_GetDrawableSize(w->native, &drawableWidth, &drawableHeight);
    layer::PresentEmulatedMode(
        &State().gl.contexts[reinterpret_cast<uintptr_t>(State().gl.current)], width, height,
        drawableWidth, drawableHeight);
  }
  SDL_GL_SwapWindow(w->native);
  layer::NotePresented(w);
  return TRUE;
}
