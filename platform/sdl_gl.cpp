// Device contexts, pixel formats and OpenGL contexts on SDL2 and GLX: GetDC, ReleaseDC,
// ChoosePixelFormat, SetPixelFormat, GetPixelFormat, DescribePixelFormat, wglCreateContext,
// wglMakeCurrent, wglDeleteContext, wglGetCurrentContext and SwapBuffers. The formats are the
// display's GLX configurations; GDI drawing, layer planes, sharing and wglGetProcAddress are left
// out (fonts and glyph lists live in their own file). The X errors of the layer's own GLX requests
// are caught around them, so that a missing or broken driver is a failure result.
#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "faults.h"
#include "layer.h"
#include "trace.h"

namespace layer {
namespace {

struct Format {
  PIXELFORMATDESCRIPTOR pfd;
  unsigned long visual;  // the X visual that gives this format (0 where there is no GLX)
};

struct Context {
  SDL_GLContext sdl = nullptr;
  int pixelFormat = 0;
};

struct Gl {
  bool enumerated = false;
  std::vector<Format> formats;
  unsigned long preferred = 0;
  std::map<uintptr_t, Context> contexts;
  uintptr_t nextContext = 0x30000;
  uintptr_t nextDc = 0x20000;
  HGLRC current = nullptr;
  Window* currentWindow = nullptr;
  int maxWidth = 0, maxHeight = 0;  // GL_MAX_VIEWPORT_DIMS of the contexts made current so far
};

Gl& G() {
  static Gl* gl = new Gl;
  return *gl;
}

int MaskShift(unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

PIXELFORMATDESCRIPTOR Describe(bool doubleBuffer, int colourBits, int red, int green, int blue,
                               int alpha, int depth, int stencil) {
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

// The display's real configurations: every GLX configuration that draws RGBA into a true-colour
// window without multisampling. cColorBits is the pixel's size in the visual, so an 8-8-8 format
// on a 24-deep display counts 32 bits, as the platform counts it.
void EnumerateGlx(Display* display) {
  int screen = DefaultScreen(display);
  int count = 0;
  GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
  if (!configs) return;
  int pixmapFormats = 0;
  XPixmapFormatValues* pixmaps = XListPixmapFormats(display, &pixmapFormats);
  auto attribute = [&](GLXFBConfig config, int name) {
    int value = 0;
    glXGetFBConfigAttrib(display, config, name, &value);
    return value;
  };
  for (int i = 0; i < count; ++i) {
    GLXFBConfig c = configs[i];
    if (!attribute(c, GLX_X_RENDERABLE) || !(attribute(c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) ||
        !(attribute(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) ||
        attribute(c, GLX_X_VISUAL_TYPE) != GLX_TRUE_COLOR || attribute(c, GLX_SAMPLE_BUFFERS) ||
        attribute(c, GLX_LEVEL) != 0)
      continue;
    XVisualInfo* info = glXGetVisualFromFBConfig(display, c);
    if (!info) continue;
    int storage = info->depth;
    for (int p = 0; p < pixmapFormats; ++p)
      if (pixmaps[p].depth == info->depth) storage = pixmaps[p].bits_per_pixel;
    PIXELFORMATDESCRIPTOR pfd = Describe(
        attribute(c, GLX_DOUBLEBUFFER) != 0, storage, attribute(c, GLX_RED_SIZE),
        attribute(c, GLX_GREEN_SIZE), attribute(c, GLX_BLUE_SIZE), attribute(c, GLX_ALPHA_SIZE),
        attribute(c, GLX_DEPTH_SIZE), attribute(c, GLX_STENCIL_SIZE));
    if (attribute(c, GLX_STEREO)) pfd.dwFlags |= 0x2;  // PFD_STEREO
    pfd.cRedShift = static_cast<BYTE>(MaskShift(info->red_mask));
    pfd.cGreenShift = static_cast<BYTE>(MaskShift(info->green_mask));
    pfd.cBlueShift = static_cast<BYTE>(MaskShift(info->blue_mask));
    if (pfd.cAlphaBits) pfd.cAlphaShift = static_cast<BYTE>(pfd.cRedShift + pfd.cRedBits);
    pfd.cAccumRedBits = static_cast<BYTE>(attribute(c, GLX_ACCUM_RED_SIZE));
    pfd.cAccumGreenBits = static_cast<BYTE>(attribute(c, GLX_ACCUM_GREEN_SIZE));
    pfd.cAccumBlueBits = static_cast<BYTE>(attribute(c, GLX_ACCUM_BLUE_SIZE));
    pfd.cAccumAlphaBits = static_cast<BYTE>(attribute(c, GLX_ACCUM_ALPHA_SIZE));
    pfd.cAccumBits = static_cast<BYTE>(pfd.cAccumRedBits + pfd.cAccumGreenBits +
                                       pfd.cAccumBlueBits + pfd.cAccumAlphaBits);
    pfd.cAuxBuffers = static_cast<BYTE>(attribute(c, GLX_AUX_BUFFERS));
    unsigned long visual = info->visualid;
    XFree(info);
    // Several configurations can share one description; the first one stands for them all.
    bool seen = false;
    for (const Format& f : G().formats) seen = seen || std::memcmp(&f.pfd, &pfd, sizeof pfd) == 0;
    if (!seen) G().formats.push_back({pfd, visual});
  }
  if (pixmaps) XFree(pixmaps);
  XFree(configs);
}

void Enumerate(SDL_Window* native) {
  if (G().enumerated || !native) return;
  G().enumerated = true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(native, &info) && info.subsystem == SDL_SYSWM_X11)
    EnumerateGlx(info.info.x11.display);
  if (!G().formats.empty()) return;
  // Where the window system lists no configurations (Wayland, the offscreen driver), the usual
  // ones; SDL asks the driver for at least these sizes.
  G().formats = {{Describe(true, 32, 8, 8, 8, 0, 24, 8), 0},
                 {Describe(true, 32, 8, 8, 8, 8, 24, 8), 0},
                 {Describe(true, 32, 8, 8, 8, 0, 0, 0), 0},
                 {Describe(false, 32, 8, 8, 8, 0, 24, 8), 0},
                 {Describe(true, 16, 5, 6, 5, 0, 16, 0), 0}};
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
  for (size_t i = 0; i < G().formats.size(); ++i) {
    const PIXELFORMATDESCRIPTOR& have = G().formats[i].pfd;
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
  if (G().current) {
    GlxErrors glx("wglMakeCurrent");
    SDL_GL_MakeCurrent(nullptr, nullptr);
    glx.End(G().currentWindow ? G().currentWindow->native : nullptr);
  }
  G().current = nullptr;
  G().currentWindow = nullptr;
}

Display* DisplayOf(SDL_Window* native) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!native || !SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  return info.info.x11.display;
}

}  // namespace

struct GlxErrors::State {
  const char* call = "";
  XErrorHandler previous = nullptr;
  State* outer = nullptr;
  std::vector<XErrorEvent> errors;
  bool ended = false;
  bool failed = false;
};

namespace {

GlxErrors::State* catching = nullptr;  // the innermost GlxErrors still catching

// Only notes the error: a handler may make no request of the X server.
int KeepError(Display*, XErrorEvent* error) {
  if (catching) catching->errors.push_back(*error);
  return 0;
}

}  // namespace

GlxErrors::GlxErrors(const char* call) : state(new State) {
  state->call = call;
  state->outer = catching;
  catching = state.get();
  state->previous = XSetErrorHandler(KeepError);
}

GlxErrors::~GlxErrors() {
  End(nullptr);
}

bool GlxErrors::End(SDL_Window* native) {
  State& s = *state;
  if (s.ended) return s.failed;
  s.ended = true;
  Display* display = DisplayOf(native);
  if (!display && !s.errors.empty()) display = s.errors.front().display;
  // An error comes back some time after its request: the round trip brings in every one due.
  if (display) XSync(display, False);
  XSetErrorHandler(s.previous);
  catching = s.outer;
  for (XErrorEvent& error : s.errors) {
    int glx = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(error.display, "GLX", &glx, &firstEvent, &firstError) &&
        error.request_code == glx) {
      s.failed = true;
      char text[160];
      XGetErrorText(error.display, error.error_code, text, sizeof text);
      Trace(s.call, "the X server refused GLX request %d: %s", error.minor_code, text);
    } else if (s.previous) {
      s.previous(error.display, &error);  // not a GLX request's: as if nothing had caught it
    }
  }
  return s.failed;
}

unsigned long PreferredVisual(SDL_Window* probe) {
  if (!G().enumerated) {
    if (!probe) return 0;
    Enumerate(probe);
    // The format a double-buffered 32-bit request without extra buffers gets.
    int index = Closest(Describe(true, 32, 0, 0, 0, 0, 0, 0));
    if (index) G().preferred = G().formats[index - 1].visual;
  }
  return G().preferred;
}

void KeepWithinGlLimit(Window* w, int* pixelWidth, int* pixelHeight) {
  int mostWidth = G().maxWidth, mostHeight = G().maxHeight;
  if (!w || !w->opengl || !w->native || mostWidth <= 0 || mostHeight <= 0) return;
  if (*pixelWidth <= mostWidth && *pixelHeight <= mostHeight) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(w->native, &width, &height);
  // SDL sizes windows in points and the drawable is in pixels (the same on X11).
  auto within = [](int points, int pixels, int most) {
    return pixels > most ? static_cast<int>(static_cast<long long>(points) * most / pixels)
                         : points;
  };
  Trace("WM_SIZE", "%d x %d pixels is more than the OpenGL contexts take: sized back to %d x %d",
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
  if (G().currentWindow == window) ReleaseCurrent();
}

}  // namespace layer

using layer::G;

HDC GetDC(HWND window) {
  if (faults::ShouldFail(faults::GetDC_)) return nullptr;
  layer::Window* w = layer::FindWindow(window);
  if (!w) return nullptr;
  if (!w->dc) {
    // Every window keeps one device context for its life, as CS_OWNDC gives on the platform;
    // a window without that style gets the same, which its callers cannot tell apart.
    w->dc = std::make_unique<layer::DeviceContext>();
    w->dc->handle = reinterpret_cast<HDC>(G().nextDc);
    G().nextDc += 4;
    w->dc->window = w;
  }
  w->dc->released = false;
  return w->dc->handle;
}

int ReleaseDC(HWND window, HDC dc) {
  if (faults::ShouldFail(faults::ReleaseDC_)) return 0;
  layer::Window* w = layer::FindWindow(window);
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  if (!w || !d || d->window != w) return 0;
  d->released = true;
  return 1;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (faults::ShouldFail(faults::ChoosePixelFormat_)) return 0;
  layer::Window* w = layer::NativeOf(layer::FindDeviceContext(dc));
  if (!w || !pfd) return 0;
  layer::Enumerate(w->native);
  return layer::Closest(*pfd);
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  layer::Window* w = layer::NativeOf(layer::FindDeviceContext(dc));
  if (!w) return 0;
  layer::Enumerate(w->native);
  int count = static_cast<int>(G().formats.size());
  if (!pfd) return count;
  if (format < 1 || format > count) return 0;
  std::memcpy(pfd, &G().formats[format - 1].pfd, bytes < sizeof *pfd ? bytes : sizeof *pfd);
  return count;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  (void)pfd;  // the index says it all; the record is only the caller's note of it
  if (faults::ShouldFail(faults::SetPixelFormat_)) return FALSE;
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (!w || d->pixelFormat != 0) return FALSE;
  layer::Enumerate(w->native);
  if (format < 1 || format > static_cast<int>(G().formats.size())) return FALSE;
  const layer::Format& f = G().formats[format - 1];
  // SDL fixes a window's visual when it makes the window, so a window on another visual (or not
  // made for OpenGL) is made again, still hidden, on the visual of this format.
  if (!w->opengl || (f.visual && w->visualId != f.visual)) {
    layer::ApplyAttributes(f.pfd);
    if (!layer::ReplaceNativeWindow(w, f.visual)) return FALSE;
    if (f.visual && w->visualId != f.visual) return FALSE;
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
  if (!w || !w->opengl || d->pixelFormat == 0) return nullptr;
  layer::ApplyAttributes(G().formats[d->pixelFormat - 1].pfd);
  // SDL makes a new context current; the platform's call leaves the current one as it was.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  layer::GlxErrors glx("wglCreateContext");
  SDL_GLContext context = SDL_GL_CreateContext(w->native);
  if (!context) layer::Trace("wglCreateContext", "SDL made no context: %s", SDL_GetError());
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
  uintptr_t key = G().nextContext;
  G().nextContext += 4;
  G().contexts[key] = layer::Context{context, d->pixelFormat};
  return reinterpret_cast<HGLRC>(key);
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  if (faults::ShouldFail(faults::wglMakeCurrent_)) return FALSE;
  if (!context) {
    layer::ReleaseCurrent();
    return TRUE;
  }
  auto it = G().contexts.find(reinterpret_cast<uintptr_t>(context));
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (it == G().contexts.end() || !w || !w->opengl) return FALSE;
  if (d->pixelFormat != it->second.pixelFormat) return FALSE;
  layer::GlxErrors glx("wglMakeCurrent");
  bool made = SDL_GL_MakeCurrent(w->native, it->second.sdl) == 0;
  if (!made)
    layer::Trace("wglMakeCurrent", "SDL could not make the context current: %s", SDL_GetError());
  if (glx.End(w->native) || !made) return FALSE;
  G().current = context;
  G().currentWindow = w;
  // What the context can draw into. A window manager keeps a window within its maximum size;
  // the layer sizes back a window made larger by anything else.
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  if (most[0] > 0 && most[1] > 0) {
    G().maxWidth = most[0];
    G().maxHeight = most[1];
    SDL_SetWindowMaximumSize(w->native, most[0], most[1]);
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(w->native, &width, &height);
    layer::KeepWithinGlLimit(w, &width, &height);
  }
  return TRUE;
}

BOOL wglDeleteContext(HGLRC context) {
  if (faults::ShouldFail(faults::wglDeleteContext_)) return FALSE;
  auto it = G().contexts.find(reinterpret_cast<uintptr_t>(context));
  if (it == G().contexts.end()) return FALSE;
  if (G().current == context) layer::ReleaseCurrent();
  layer::GlxErrors glx("wglDeleteContext");
  SDL_GL_DeleteContext(it->second.sdl);  // which waits for the server's answer itself
  bool refused = glx.End(nullptr);
  G().contexts.erase(it);
  return refused ? FALSE : TRUE;
}

HGLRC wglGetCurrentContext() {
  return G().current;
}

BOOL SwapBuffers(HDC dc) {
  if (faults::ShouldFail(faults::SwapBuffers_)) return FALSE;
  layer::DeviceContext* d = layer::FindDeviceContext(dc);
  layer::Window* w = layer::NativeOf(d);
  if (!w || d->pixelFormat == 0) return FALSE;
  // SDL presents only the window whose context is current; anything else presents nothing.
  if (G().currentWindow != w) return FALSE;
  SDL_GL_SwapWindow(w->native);
  return TRUE;
}
