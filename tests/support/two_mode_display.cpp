/*
 * Sets up and inspects RandR modes on a test display, so that mode switches can be watched from
 * outside the program. TwoModeDisplay starts the display and offers an 800x600 mode beside its
 * own; ModeControl does its work over a second connection, and needs one that opened. Both rely on
 * AddOutputMode and RunningMode, which look at the first output and the first CRTC.
 */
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
    // A null x_ marks the failure: Running then returns an empty string.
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

ModeControl::ModeControl(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}

ModeControl::~ModeControl() {
  if (x_) XCloseDisplay(x_);
}

void ModeControl::Add(int width, int height, int refresh) {
  AddOutputMode(x_, width, height, refresh);
}

std::string ModeControl::Running() const {
  return RunningMode(x_);
}

std::string ModeControl::RunningName() const {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
  std::string name = "none";
  if (resources && resources->ncrtc > 0) {
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x_, resources, resources->crtcs[0])) {
      for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == crtc->mode) name = resources->modes[i].name;
      // A mode that AddOutputMode didn't make is reported by size with a question mark, such as
      // 1280x1024_test?. "none" comes back only when there is no CRTC or its details can't be
      // read.
      if (name.find("_test") == std::string::npos)
        name = std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "_test?";
      XRRFreeCrtcInfo(crtc);
    }
  }
  if (resources) XRRFreeScreenResources(resources);
  return name;
}

std::string ModeControl::Screen() const {
  // The root window's size is the RandR screen size, which is set separately from the CRTC's mode
  // and can differ from it.
  XWindowAttributes root;
  XGetWindowAttributes(x_, DefaultRootWindow(x_), &root);
  return std::to_string(root.width) + "x" + std::to_string(root.height);
}

unsigned long ModeControl::OtherProgramsWindow() {
  // The window belongs to this connection, so it disappears when the ModeControl is destroyed.
  Window w = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(x_, w);
  XSync(x_, False);
  return w;
}

// Puts the 1280x1024 desktop back. The order matters: the CRTC is switched off, the screen
// resized, and the CRTC switched on again, because the server refuses a screen size that doesn't
// hold an active CRTC, and a CRTC that reaches outside the screen. The outputs come from c, read
// before the switch-off.
void ModeControl::Reset() {
  Window root = DefaultRootWindow(x_);
  XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root);
  XRRCrtcInfo* c = XRRGetCrtcInfo(x_, r, r->crtcs[0]);
  RRMode desktop = 0;
  for (int i = 0; i < r->nmode; ++i)
    if (r->modes[i].width == 1280 && r->modes[i].height == 1024) desktop = r->modes[i].id;
  XRRSetCrtcConfig(x_, r, r->crtcs[0], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
  XRRSetScreenSize(x_, root, 1280, 1024, 325, 260);
  XRRSetCrtcConfig(x_, r, r->crtcs[0], CurrentTime, 0, 0, desktop, RR_Rotate_0, c->outputs,
                   c->noutput);
  XSync(x_, False);
  XRRFreeCrtcInfo(c);
  XRRFreeScreenResources(r);
}

// Makes a mode and offers it on the first output without switching to it. 800x600 at 60 is named
// 800x600_test, at 75 it is 800x600_75_test. Without an output it does nothing.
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
  // Clients work out the refresh rate as dotClock / (hTotal * vTotal), so this product gives back
  // refresh exactly: 1056 * 628 * 60 = 39790080 for 800x600 at 60.
  mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * refresh;
  // mode only points at the text, so name must live until XRRCreateMode has sent it.
  mode.name = name.data();
  mode.nameLength = static_cast<unsigned>(name.size());
  XRRAddOutputMode(x, resources->outputs[0], XRRCreateMode(x, root, &mode));
  XSync(x, False);
  XRRFreeScreenResources(resources);
}

// Needs a screen with at least one CRTC. The size is the CRTC's current one, 0x0 while it is
// switched off.
std::string RunningMode(Display* x) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[0]);
  std::string size = std::to_string(crtc->width) + "x" + std::to_string(crtc->height);
  XRRFreeCrtcInfo(crtc);
  XRRFreeScreenResources(resources);
  return size;
}

}  // namespace testing_support
