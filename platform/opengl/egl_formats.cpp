// The display's pixel formats, on EGL (a Wayland session): every EGL configuration that draws
// RGBA with desktop OpenGL into a window without multisampling, described as Windows describes a
// pixel format; its "visual" is the configuration's id. Choosing and setting are
// sdl_gl_formats.cpp's, contexts sdl_gl.cpp's. EGL's window surfaces always have a back buffer,
// and no accumulation buffers.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

// The bit shifts of a configuration's colours in its pixel, from the Wayland buffer format it
// names (a DRM fourcc), where it is one the layer knows; otherwise blue lowest, alpha highest.
struct Shifts {
  int red, green, blue, alpha;
};

constexpr EGLint Fourcc(char a, char b, char c, char d) {
  return static_cast<EGLint>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
                             static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24);
}

Shifts ShiftsOf(EGLint format, int red, int green, int blue) {
  switch (format) {
    case Fourcc('A', 'B', '2', '4'):  // ABGR8888
    case Fourcc('X', 'B', '2', '4'):
      return {0, 8, 16, 24};
    case Fourcc('A', 'B', '3', '0'):  // ABGR2101010
    case Fourcc('X', 'B', '3', '0'):
      return {0, 10, 20, 30};
  }
  return {green + blue, blue, 0, red + green + blue};
}

}  // namespace

void EnumerateEglFormats(wl_display* wayland, std::vector<PixelFormat>* formats) {
  // The same display as SDL's (EGL keeps one a native display), already initialised by SDL with
  // the first OpenGL window; initialising it again only reads its version. It is never
  // terminated here: SDL does that as its video ends.
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wayland, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
  EGLint count = 0;
  if (!eglGetConfigs(display, nullptr, 0, &count) || count <= 0) return;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  if (!eglGetConfigs(display, configs.data(), count, &count)) return;
  auto attribute = [&](EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return static_cast<int>(value);
  };
  bool trueColour = false;
  for (EGLint i = 0; i < count; ++i)
    trueColour = trueColour || (attribute(configs[i], EGL_RED_SIZE) == 8 &&
                                attribute(configs[i], EGL_GREEN_SIZE) == 8 &&
                                attribute(configs[i], EGL_BLUE_SIZE) == 8);
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = configs[i];
    if (!(attribute(c, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) ||
        !(attribute(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) ||
        attribute(c, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER || attribute(c, EGL_SAMPLE_BUFFERS) ||
        attribute(c, EGL_LEVEL) != 0 ||
        attribute(c, EGL_CONFIG_CAVEAT) == EGL_NON_CONFORMANT_CONFIG)
      continue;
    int red = attribute(c, EGL_RED_SIZE), green = attribute(c, EGL_GREEN_SIZE),
        blue = attribute(c, EGL_BLUE_SIZE), alpha = attribute(c, EGL_ALPHA_SIZE);
    // SDL's EGL takes a true-colour configuration for any request of 16 colour bits or fewer:
    // a format it never gives is not offered.
    if (trueColour && red + green + blue <= 16) continue;
    // The pixel's size in the window's buffer, as Windows counts it: 8-8-8 is 32 bits.
    int storage = red + green + blue + alpha <= 16 ? 16 : 32;
    PIXELFORMATDESCRIPTOR pfd =
        DescribeFormat(true, storage, red, green, blue, alpha, attribute(c, EGL_DEPTH_SIZE),
                       attribute(c, EGL_STENCIL_SIZE));
    Shifts shifts = ShiftsOf(attribute(c, EGL_NATIVE_VISUAL_ID), red, green, blue);
    pfd.cRedShift = static_cast<BYTE>(shifts.red);
    pfd.cGreenShift = static_cast<BYTE>(shifts.green);
    pfd.cBlueShift = static_cast<BYTE>(shifts.blue);
    if (alpha) pfd.cAlphaShift = static_cast<BYTE>(shifts.alpha);
    // Several configurations can share one description; the first one stands for them all.
    bool seen = false;
    for (const PixelFormat& f : *formats) seen = seen || std::memcmp(&f.pfd, &pfd, sizeof pfd) == 0;
    if (!seen) formats->push_back({pfd, static_cast<unsigned long>(attribute(c, EGL_CONFIG_ID))});
  }
}

bool CurrentEglFormat(PIXELFORMATDESCRIPTOR* pfd) {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext context = eglGetCurrentContext();
  EGLint id = 0;
  if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT ||
      !eglQueryContext(display, context, EGL_CONFIG_ID, &id))
    return false;
  EGLint wanted[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config;
  EGLint found = 0;
  if (!eglChooseConfig(display, wanted, &config, 1, &found) || found != 1) return false;
  auto attribute = [&](EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return static_cast<int>(value);
  };
  int red = attribute(EGL_RED_SIZE), green = attribute(EGL_GREEN_SIZE),
      blue = attribute(EGL_BLUE_SIZE), alpha = attribute(EGL_ALPHA_SIZE);
  *pfd = DescribeFormat(true, red + green + blue + alpha <= 16 ? 16 : 32, red, green, blue, alpha,
                        attribute(EGL_DEPTH_SIZE), attribute(EGL_STENCIL_SIZE));
  return true;
}

}  // namespace layer
