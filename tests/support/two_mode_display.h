// A private virtual display that runs 1280 x 1024 and also offers 800 x 600, so that a
// fullscreen mode change is real and its undoing can be seen.
#pragma once

#include <string>

#include "support/xvfb.h"

typedef struct _XDisplay Display;

namespace testing_support {

// Adds a width x height mode to the first output of the display `x` is connected to, named
// "WxH_test" (at 60 Hz) or "WxH_<refresh>_test". Xvfb offers the RandR calls for it; the mode
// lives while `x` stays connected.
void AddOutputMode(Display* x, int width, int height, int refresh = 60);
// The size of the mode the display's first CRTC runs, as "800x600".
std::string RunningMode(Display* x);

class TwoModeDisplay {
 public:
  // Starts the display, points DISPLAY at it and adds the second mode.
  TwoModeDisplay();
  ~TwoModeDisplay();
  TwoModeDisplay(const TwoModeDisplay&) = delete;
  TwoModeDisplay& operator=(const TwoModeDisplay&) = delete;

  bool ok() const { return x_ != nullptr; }
  // The size of the mode the display runs, as the X server says: "1280x1024" or "800x600".
  std::string Running() const;

 private:
  VirtualDisplay display_;
  Display* x_ = nullptr;  // the added mode lives while this connection stays open
};

}  // namespace testing_support
