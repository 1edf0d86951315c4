#include "support/xvfb.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "platform/process/layer.h"
#include "support/wait.h"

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
  // The layer lets go of the display it was pointed at before the display goes: its windows and
  // contexts released, its connection closed and the OpenGL driver's threads joined. Left to the
  // end of the process, its connection would be to a server that is gone.
  const char* current = std::getenv("DISPLAY");
  if (current && !name_.empty() && name_ == current && SDL_WasInit(SDL_INIT_VIDEO))
    layer::Shutdown();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
}

void VirtualDisplay::Use() const {
  setenv("DISPLAY", name_.c_str(), 1);
}

std::string GoneDisplay() {
  std::mt19937 pick(std::random_device{}());
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string number = std::to_string(3000 + pick() % 7000);
    std::string name = ":" + number, socket = "/tmp/.X11-unix/X" + number;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "320x200x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return "";
    bool ended = false;  // the number was taken, and the server gave up
    WaitUntil(
        [&] {
          struct stat st;
          if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
          ended = waitpid(pid, nullptr, WNOHANG) == pid;
          return ended;
        },
        10);
    if (ended) continue;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    struct stat st;
    if (stat(socket.c_str(), &st) != 0) return name;
  }
  return "";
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
