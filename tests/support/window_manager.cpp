/*
 * Forks openbox onto one display, polls the root window until a manager shows there, and ends that
 * child on destruction.
 */
#include "support/window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/xvfb.h"

namespace testing_support {

WindowManager::WindowManager(const std::string& display) {
  if (access("/usr/bin/openbox", X_OK) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.c_str(), 1);
    execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the test.
    _exit(127);
  }
  // Managing the screen, it names its check window on the root window.
  for (int i = 0; i < 100 && !ready_; ++i) {
    std::string root = RunCapture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", display);
    ready_ = root.find("window id") != std::string::npos;
    if (!ready_) usleep(50000);
  }
}

WindowManager::~WindowManager() {
  // Still -1 without openbox or after a failed fork, and kill(-1) would signal every process it
  // may.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace testing_support
