// A window manager of the test's own, as plain as managers come: it frames every window it is
// asked to map, and says the frame's size in _NET_FRAME_EXTENTS only once it has mapped the window,
// but does not offer _NET_REQUEST_FRAME_EXTENTS (KWin, weston's XWayland manager). It can also hold
// its frames unmapped until told, so that a window is mapped but not yet viewable, as under
// fluxbox. It runs in a child process on the test's display and is stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class PlainManager {
 public:
  static const int kLeft = 3, kRight = 5, kTop = 21, kBottom = 4;  // the frame it draws

  // Starts the manager on `display` and waits until it manages the screen; with `holdFrames`
  // every frame stays unmapped until MapFrames().
  PlainManager(const std::string& display, bool holdFrames);
  ~PlainManager();
  PlainManager(const PlainManager&) = delete;
  PlainManager& operator=(const PlainManager&) = delete;

  bool ok() const { return ready_; }
  // Maps the frames held so far, and those to come; then sets their windows' frame extents.
  void MapFrames();

 private:
  pid_t pid_ = -1;
  int command_ = -1;  // the pipe the manager reads its commands from
  bool ready_ = false;
};

}  // namespace testing_support
