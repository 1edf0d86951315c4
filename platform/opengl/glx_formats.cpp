// The display's pixel formats, on GLX: every GLX configuration that draws RGBA into a true-colour
// window without multisampling, described as Windows describes a pixel format. Choosing and
// setting are sdl_gl_formats.cpp's, contexts sdl_gl.cpp's; layer planes and overlays are left out.
#include <GL/glx.h>

#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

int MaskShift(unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

// The display's real configurations: every GLX configuration that draws RGBA into a true-colour
// window without multisampling. cColorBits is the pixel's size in the visual, so an 8-8-8 format
// on a 24-deep display counts 32 bits, as Windows counts it.
void EnumerateGlxFormats(Display* display, std::vector<PixelFormat>* formats) {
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
    PIXELFORMATDESCRIPTOR pfd = DescribeFormat(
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
    for (const PixelFormat& f : *formats) seen = seen || std::memcmp(&f.pfd, &pfd, sizeof pfd) == 0;
    if (!seen) formats->push_back({pfd, visual});
  }
  if (pixmaps) XFree(pixmaps);
  XFree(configs);
}

}  // namespace layer
