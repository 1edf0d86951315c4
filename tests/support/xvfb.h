// A private virtual X display for a test, started with -displayfd and stopped by its own pid.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen, for example "1024x768x24"; extraArgs are passed on verbatim.
  explicit VirtualDisplay(const std::string& screen = "1024x768x24",
                          const std::string& extraArgs = "");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  pid_t pid() const { return pid_; }  // the server's process, to stop and continue it
  // Points DISPLAY at this display (call before the layer first opens the display).
  void Use() const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The name of a display that was there and is gone: an Xvfb started on a number far above the
// lowest free ones that Xvfb -displayfd hands out to the tests running beside this one, then
// stopped, so that none of their displays takes the number. "" when none could be started.
std::string GoneDisplay();

// Runs a shell command with DISPLAY set to `display` (the current one if empty); returns its
// standard output.
std::string RunCapture(const std::string& command, const std::string& display = "");

}  // namespace testing_support
