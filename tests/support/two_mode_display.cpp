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
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
  bool hasOutput = resources && resources->noutput >= 1;
  if (resources) XRRFreeScreenResources(resources);
  if (!hasOutput) {
    XCloseDisplay(x_);
    x_ = nullptr;
    return;
  }
  AddOutputMode(x_, 800, 600);
}

TwoModeDisplay::~TwoModeDisplay() {
  if (x_) XCloseDisplay(x_);
}

std::string TwoModeDisplay::Running() const {
  return x_ ? RunningMode(x_) : "";
}

void AddOutputMode(Display* x, int width, int height, int refresh) {
  Window root = DefaultRootWindow(x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
  if (!resources || resources->noutput < 1) {
    if (resources) XRRFreeScreenResources(resources);
    return;
  }
  std::string name = std::to_string(width) + "x" + std::to_string(height) +
                     (refresh == 60 ? "" : "_" + std::to_string(refresh)) + "_test";
  XRRModeInfo mode;
  std::memset(&mode, 0, sizeof mode);
  mode.width = width;
  mode.height = height;
  mode.hSyncStart = width + 40;
  mode.hSyncEnd = width + 168;
  mode.hTotal = width + 256;
  mode.vSyncStart = height + 1;
  mode.vSyncEnd = height + 5;
  mode.vTotal = height + 28;
  mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * refresh;
  mode.name = name.data();
  mode.nameLength = static_cast<unsigned>(name.size());
  XRRAddOutputMode(x, resources->outputs[0], XRRCreateMode(x, root, &mode));
  XSync(x, False);
  XRRFreeScreenResources(resources);
}

std::string RunningMode(Display* x) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[0]);
  std::string size = std::to_string(crtc->width) + "x" + std::to_string(crtc->height);
  XRRFreeCrtcInfo(crtc);
  XRRFreeScreenResources(resources);
  return size;
}

}  // namespace testing_support
