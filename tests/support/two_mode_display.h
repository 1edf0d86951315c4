// Virtual displays with more modes than their own, so that a fullscreen mode change is real and
// its undoing can be seen: the modes added to a display, what it runs, and a private display that
// runs 1280 x 1024 and also offers 800 x 600.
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

// An X client of the test's own on a display: it gives the display more modes (they live while it
// stays connected) and reads what the display runs.
class ModeControl {
 public:
  explicit ModeControl(const std::string& display);
  ~ModeControl();
  ModeControl(const ModeControl&) = delete;
  ModeControl& operator=(const ModeControl&) = delete;

  bool ok() const { return x_ != nullptr; }
  // Adds a mode, as AddOutputMode names it.
  void Add(int width, int height, int refresh = 60);
  // The size of the mode the display's first CRTC runs, as "800x600".
  std::string Running() const;
  // The name of that mode as AddOutputMode gave it ("800x600_75_test"); the display's own mode,
  // which has none of the names AddOutputMode gives, as its size and "_test?" ("1280x1024_test?");
  // "none" without one.
  std::string RunningName() const;
  // The screen's size, as "1280x1024".
  std::string Screen() const;
  // Maps a plain window of this client, as another program's, and returns its id.
  unsigned long OtherProgramsWindow();
  // Puts the display back in its 1280x1024 mode and screen, for a test that left it elsewhere.
  void Reset();
  // The server is about to go: the connection is left as it is, never to be used again.
  void Abandon() { x_ = nullptr; }

 private:
  Display* x_;
};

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
