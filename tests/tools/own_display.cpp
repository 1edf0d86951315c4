// own_display [--screen WxHxD] COMMAND [ARGS...]: runs COMMAND on a virtual X display of its own.
// Starts Xvfb (-displayfd, so it takes a free display number), runs COMMAND with DISPLAY naming it
// and no WAYLAND_DISPLAY, stops that Xvfb by its process id and exits with COMMAND's status (128+N
// when a signal N ended it). A termination request to the launcher goes on to COMMAND; should the
// launcher itself be killed, both the display and COMMAND get SIGTERM from the kernel. This is how
// the test command gives every display test a display of its own, so that they run side by side.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/xvfb.h"

namespace {

volatile sig_atomic_t child = 0;

void PassOn(int signal) {
  if (child > 0) kill(child, signal);
}

}  // namespace

int main(int argc, char** argv) {
  std::string screen = "1280x1024x24";
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
    screen = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: own_display [--screen WxHxD] COMMAND [ARGS...]\n");
    return 2;
  }

  testing_support::VirtualDisplay display(screen);
  if (!display.ok()) {
    std::fprintf(stderr, "own_display: Xvfb did not start\n");
    return 1;
  }
  display.Use();
  unsetenv("WAYLAND_DISPLAY");

  struct sigaction passOn = {};
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(s, &passOn, nullptr);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("own_display: fork");
    return 1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the launcher is already gone
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "own_display: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  child = pid;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child = 0;
  // The display goes when `display` goes out of scope: SIGTERM to its process id, then a wait.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
