// Device contexts and OpenGL contexts on SDL2: GetDC, ReleaseDC, wglCreateContext,
// wglMakeCurrent, wglDeleteContext, wglGetCurrentContext and SwapBuffers; an OpenGL window kept
// within the largest drawable its contexts take. The pixel formats are sdl_gl_formats.cpp's. GDI
// drawing, layer planes, sharing and wglGetProcAddress are left out (fonts and glyph lists live
// in their own files). The X errors of the layer's own GLX requests are caught around them
// (glx_errors.cpp), so that a missing or broken driver is a failure result.
#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "core/faults.h"
#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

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

Window* NativeOf(DeviceContext* dc) {
  Window* w = dc ? TopLevel(dc->window) : nullptr;
  return w && w->native ? w : nullptr;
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
