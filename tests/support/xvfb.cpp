#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace testing_support {

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::string& extraArgs) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A test killed at its time limit takes its display with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten",
                                     "tcp",
                                     // Without it the server restarts whenever its last client
                                     // leaves, and refuses connections meanwhile.
                                     "-noreset"};
    std::istringstream extra(extraArgs);
    for (std::string a; extra >> a;) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {};
  ssize_t n = 0, got = 0;
  while (got < (ssize_t)sizeof buffer - 1 && (n = read(fds[0], buffer + got, 1)) == 1) {
    if (buffer[got] == '\n') break;
    ++got;
  }
  close(fds[0]);
  buffer[got] = 0;
  if (got > 0) name_ = std::string(":") + buffer;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
}

void VirtualDisplay::Use() const {
  setenv("DISPLAY", name_.c_str(), 1);
}

std::string RunCapture(const std::string& command, const std::string& display) {
  std::string full = display.empty() ? command : "DISPLAY=" + display + " " + command;
  std::string out;
  FILE* p = popen(full.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace testing_support
