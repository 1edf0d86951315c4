#include "support/two_mode_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace testing_support {

TwoModeDisplay::TwoModeDisplay() : display_("1280x1024x24") {
  if (!display_.ok()) return;
  display_.Use();
  x_ = XOpenDisplay(display_.name().c_str());
  if (!x_) return;
  Window root = DefaultRootWindow(x_);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, root);
  if (!resources || resources->noutput < 1) {
    if (resources) XRRFreeScreenResources(resources);
    XCloseDisplay(x_);
    x_ = nullptr;
    return;
  }
  char name[] = "800x600_test";
  XRRModeInfo mode;
  std::memset(&mode, 0, sizeof mode);
  mode.width = 800;
  mode.height = 600;
  mode.hSyncStart = 840;
  mode.hSyncEnd = 968;
  mode.hTotal = 1056;
  mode.vSyncStart = 601;
  mode.vSyncEnd = 605;
  mode.vTotal = 628;
  mode.dotClock = 1056ul * 628 * 60;
  mode.name = name;
  mode.nameLength = sizeof name - 1;
  XRRAddOutputMode(x_, resources->outputs[0], XRRCreateMode(x_, root, &mode));
  XSync(x_, False);
  XRRFreeScreenResources(resources);
}

TwoModeDisplay::~TwoModeDisplay() {
  if (x_) XCloseDisplay(x_);
}

std::string TwoModeDisplay::Running() const {
  if (!x_) return "";
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(x_, resources, resources->crtcs[0]);
  std::string size = std::to_string(crtc->width) + "x" + std::to_string(crtc->height);
  XRRFreeCrtcInfo(crtc);
  XRRFreeScreenResources(resources);
  return size;
}

}  // namespace testing_support
