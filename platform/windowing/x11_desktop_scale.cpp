// The desktop's scale on X11: Xft.dpi in the X resources of the display (the RESOURCE_MANAGER
// property of screen 0's root window, which `xrdb` and the desktops' settings daemons write), the
// one setting by which an X desktop scales every program's text. Read when a dialog is made, so a
// change the user makes meanwhile holds for the next dialog. On Xlib (its resource manager, which
// matches names as Xft's own lookup does: "Xft.dpi", "*dpi" and "Xft*dpi" all count). Leaves out
// the files Xlib reads when the property is missing (~/.Xdefaults, XENVIRONMENT) and each
// screen's own SCREEN_RESOURCES.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {

int DpiFromResources(const char* resources) {
  if (!resources) return kDefaultDpi;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return kDefaultDpi;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  // As Xft asks for it (XGetDefault of "Xft", "dpi"): the name Xft.dpi, the class Program.Name.
  if (XrmGetResource(database, "Xft.dpi", "Program.Name", &type, &value) && value.addr) {
    char* end = nullptr;
    dpi = std::strtod(value.addr, &end);
    if (end == value.addr || !std::isfinite(dpi)) dpi = 0;
  }
  XrmDestroyDatabase(database);
  if (dpi <= 0) return kDefaultDpi;
  // Below 96 the dialog keeps its size, as the platform's smallest scale is 100 %; past 480
  // (500 %, the platform's largest) it would no longer fit any screen.
  if (dpi < kDefaultDpi) return kDefaultDpi;
  if (dpi > kLargestDpi) return kLargestDpi;
  return static_cast<int>(std::lround(dpi));
}

int X11DesktopDpi() {
  // A connection of its own, opened and closed here: the dialog's layout is needed before its
  // native window, and so SDL's connection, exists. The display answered already (VideoReady).
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    Trace("DialogBoxParamA", "no X display to read Xft.dpi from: %d dots per inch", kDefaultDpi);
    return kDefaultDpi;
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int dpi = kDefaultDpi;
  if (XGetWindowProperty(display, RootWindow(display, 0), XA_RESOURCE_MANAGER, 0, LONG_MAX / 4,
                         False, XA_STRING, &type, &format, &items, &after, &data) == Success &&
      type == XA_STRING && format == 8 && data) {
    // Xlib ends the bytes with a zero of its own.
    dpi = DpiFromResources(reinterpret_cast<const char*>(data));
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return dpi;
}

}  // namespace layer
