// Pixel formats on SDL2: ChoosePixelFormat, DescribePixelFormat, SetPixelFormat and
// GetPixelFormat, over the display's GLX configurations (glx_formats.cpp) on X11 and its EGL
// configurations (egl_formats.cpp) on Wayland, listed once from the first OpenGL window; SDL's
// OpenGL attributes set from a format. Leaves out layer planes and overlays, formats that draw
// into a bitmap or with GDI, and multisampled formats (none is listed).
#include <SDL.h>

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

}  // namespace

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

}  // namespace layer

using layer::State;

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
