// A window manager (openbox) on a test's private virtual display, for the behaviour that only
// exists with one: frames, minimising, the close button, focus moving away. Stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class WindowManager {
 public:
  // Starts openbox on `display` (":N") and waits until it manages the screen.
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // False when openbox is not installed or did not take the screen.
  bool ok() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace testing_support
