// The guardian: a forked child with a display connection of its own that waits for the program's
// end and then puts the desktop's mode back unless the program did, for the endings no hook of
// the program's sees (SIGKILL among them). Started before the first granted change, and replaced
// when it dies. On POSIX and Linux (pidfd, prctl, close_range).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

// Closes every descriptor but the ones the guardian needs, and puts /dev/null on standard input
// and output (standard error stays, for what a user's shell would show).
void KeepOnly(const int* keep, int count) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    if (null > 2) close(null);
  }
  int from = 3;
  for (;;) {
    int next = -1;  // the lowest kept descriptor at or above `from`
    for (int i = 0; i < count; ++i)
      if (keep[i] >= from && (next < 0 || keep[i] < next)) next = keep[i];
    unsigned last = next < 0 ? ~0u : static_cast<unsigned>(next - 1);
    if (next != from && syscall(SYS_close_range, from, last, 0) != 0) {
      for (int fd = from; fd <= static_cast<int>(last) && fd < 65536; ++fd) close(fd);
    }
    if (next < 0) return;
    from = next + 1;
  }
}

// The guardian: waits until the program has ended, then restores the desktop unless the program
// did, and ends. It holds nothing of the program's but the shared record and never calls more
// than the system, since it is forked from a process that may run several threads.
[[noreturn]] void RunGuardian(int socket, int program, RawConnection display, bool trace) {
  setsid();  // out of the program's group: a Ctrl-C or a hang-up is the program's
  prctl(PR_SET_NAME, "crs-mode-guard");
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  for (int signal : kFatalSignals) sigaction(signal, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  const int keep[] = {socket, program, display.fd};
  KeepOnly(keep, 3);
  struct pollfd wait[3] = {{display.fd, POLLIN, 0}, {socket, POLLIN, 0}, {program, POLLIN, 0}};
  int count = program >= 0 ? 3 : 2;
  for (;;) {
    if (poll(wait, count, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (wait[0].revents) {
      char sink[64];
      if (read(display.fd, sink, sizeof sink) <= 0) _exit(0);  // the display itself is gone
    }
    if (count == 3 && wait[2].revents) break;  // the program has ended
    if (wait[1].revents) {
      char byte;
      if (read(socket, &byte, 1) <= 0) {
        if (count == 2) break;  // without a pidfd, the socket's end is the program's
        wait[1].fd = -1;        // with one, only the program's own end counts
      }
    }
  }
  if (trace && RestoreArmed()) {
    static const char kSaid[] =
        "trace: ChangeDisplaySettingsA: the mode guardian: the program has ended: restoring, "
        "waiting up to 30 s for the X server\n";
    static_assert(kGuardianWaitMilliseconds == 30000, "the line states the wait");
    ssize_t ignored = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    (void)ignored;
  }
  EndRestoreOn(&display);
  _exit(0);
}

bool GuardianRunning() {
  DisplayModesPart::Endings& e = State().displayModes.endings;
  if (e.guardian < 0) return false;
  struct pollfd p = {e.guardian, POLLIN, 0};
  if (poll(&p, 1, 0) == 0) return true;
  close(e.guardian);  // it died on its own: a new one takes over
  e.guardian = -1;
  return false;
}

bool StartGuardian(const char* call) {
  RawConnection display;
  if (!OpenRawConnection(&display)) {
    Trace(call, "no display connection for the mode guardian");
    return false;
  }
  int program = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Trace(call, "no socket for the mode guardian: %s", std::strerror(errno));
    close(display.fd);
    if (program >= 0) close(program);
    return false;
  }
  bool trace = TraceOn();
  // Forked twice, so that the guardian is nobody's child in the program: no zombie, no
  // SIGCHLD, nothing for the program's own waits to find.
  pid_t middle = fork();
  if (middle == 0) {
    pid_t guardian = fork();
    if (guardian == 0) RunGuardian(pair[1], program, display, trace);
    _exit(guardian > 0 ? 0 : 1);
  }
  close(pair[1]);
  close(display.fd);
  if (program >= 0) close(program);
  if (middle < 0) {
    Trace(call, "no mode guardian: fork failed: %s", std::strerror(errno));
    close(pair[0]);
    return false;
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Trace(call, "no mode guardian: its fork failed");
    close(pair[0]);
    return false;
  }
  State().displayModes.endings.guardian = pair[0];
  return true;
}

}  // namespace

bool GuardEndings() {
  HookEndings();
  return GuardianRunning() || StartGuardian("ChangeDisplaySettingsA");
}

void KeepGuardian(const char* call) {
  if (!RestoreArmed() || GuardianRunning()) return;
  // Killed on its own, or gone with a resource it needed: the promise still holds.
  Trace(call, "the mode guardian has ended: a new one takes over");
  StartGuardian(call);
}

}  // namespace layer
