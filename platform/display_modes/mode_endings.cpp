// Every ending of a process that holds a granted display mode puts the desktop's mode back, as
// Windows does for a temporary change: a normal exit (atexit), every signal whose default action
// ends the process (handled, then ended by that default action or by the handler that was there
// before), and everything else, SIGKILL included, by a guardian: a forked child with a display
// connection of its own that waits for the program's end and then restores. A first SIGTERM,
// SIGHUP or SIGINT is a close request instead (the session's logout, a closed terminal), with a
// deadline. On POSIX and Linux (pidfd, prctl, POSIX timers). Core dumps and exit statuses stay
// what they would have been.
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

#include "core/layer.h"
#include "core/trace.h"
#include "display_modes/mode_restore.h"

namespace layer {
namespace {

// The signals whose default action ends the process.
const int kFatal[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                      SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                      SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};

// The signals a session or a terminal ends a program with: the first is a close request.
const int kClose[] = {SIGHUP, SIGINT, SIGTERM};
// How long the program has to end after a close request before it is ended at once.
const int kCloseDeadlineSeconds = 5;

// The real-time signal the deadline's timer raises (SIGRTMIN is no constant).
int DeadlineSignal() {
  return SIGRTMIN + 4;
}

using Endings = LayerState::DisplayModes::Endings;

// Called first by HookEndings and HookCloseSignals, before they install a handler: a handler then
// only reads the record.
Endings& E() {
  return State().displayModes.endings;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  // The other fatal signals are blocked while this runs (sa_mask): a second one waits until the
  // restore is done.
  int saved = errno;  // for the code a handler that returns goes back to
  EndRestore();
  errno = saved;
  const struct sigaction& before = E().previous[signal];
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
    before.sa_sigaction(signal, info, context);  // a sanitizer's report, for instance
    return;
  }
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  // The default action: raised again, and let through while every other signal stays blocked.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// The program did not end after the close request: it is ended as the first signal would have.
void OnCloseDeadline(int, siginfo_t*, void* context) {
  int signal = E().asked;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = signal;
  OnFatalSignal(signal, &info, context);
}

void OnCloseSignal(int signal, siginfo_t* info, void* context) {
  Endings& e = E();
  // The second, or one to a fork of the program (without its windows and its deadline's timer):
  // at once.
  if (e.asked || getpid() != e.closingPid) {
    OnFatalSignal(signal, info, context);
    return;
  }
  e.asked = signal;
  if (e.haveDeadline) {
    struct itimerspec at;
    std::memset(&at, 0, sizeof at);
    at.it_value.tv_sec = kCloseDeadlineSeconds;
    timer_settime(e.deadline, 0, &at, nullptr);  // async-signal-safe
  }
}

void OnExit() {
  EndRestore();
}

// While a handler of these runs, the others wait: the fatal ones, the close ones and the deadline.
void BlockEndingsWhileHandling(struct sigaction* action, int deadlineSignal) {
  sigemptyset(&action->sa_mask);
  for (int signal : kFatal) sigaddset(&action->sa_mask, signal);
  sigaddset(&action->sa_mask, deadlineSignal);
}

void HookEndings() {
  Endings& e = E();
  if (e.hooked) return;
  e.hooked = true;
  std::atexit(OnExit);
  struct sigaction ours;
  std::memset(&ours, 0, sizeof ours);
  ours.sa_sigaction = OnFatalSignal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  BlockEndingsWhileHandling(&ours, DeadlineSignal());
  for (int signal : kFatal) {
    if (e.closing[signal]) continue;  // the close handler ends by the same way
    sigaction(signal, nullptr, &e.previous[signal]);
    // An ignored signal does not end the process.
    if (!(e.previous[signal].sa_flags & SA_SIGINFO) && e.previous[signal].sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &ours, nullptr);
  }
}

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
  for (int signal : kFatal) sigaction(signal, &fallback, nullptr);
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
        "trace: mode guardian: the program has ended: restoring, waiting up to 30 s for the X "
        "server\n";
    static_assert(kGuardianWaitMilliseconds == 30000, "the line states the wait");
    ssize_t ignored = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
    (void)ignored;
  }
  EndRestoreOn(&display);
  _exit(0);
}

bool GuardianRunning() {
  Endings& e = E();
  if (e.guardian < 0) return false;
  struct pollfd p = {e.guardian, POLLIN, 0};
  if (poll(&p, 1, 0) == 0) return true;
  close(e.guardian);  // it died on its own: a new one takes over
  e.guardian = -1;
  return false;
}

bool StartGuardian() {
  RawConnection display;
  if (!OpenRawConnection(&display)) {
    Trace("ChangeDisplaySettingsA", "no display connection for the mode guardian");
    return false;
  }
  int program = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Trace("ChangeDisplaySettingsA", "no socket for the mode guardian: %s", std::strerror(errno));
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
    Trace("ChangeDisplaySettingsA", "no mode guardian: fork failed: %s", std::strerror(errno));
    close(pair[0]);
    return false;
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Trace("ChangeDisplaySettingsA", "no mode guardian: its fork failed");
    close(pair[0]);
    return false;
  }
  E().guardian = pair[0];
  return true;
}

}  // namespace

bool GuardEndings() {
  HookEndings();
  return GuardianRunning() || StartGuardian();
}

void KeepGuardian() {
  if (!RestoreArmed() || GuardianRunning()) return;
  // Killed on its own, or gone with a resource it needed: the promise still holds.
  Trace("ChangeDisplaySettingsA", "the mode guardian has ended: a new one takes over");
  StartGuardian();
}

void HookCloseSignals() {
  Endings& e = E();
  if (e.closeHooked) return;
  e.closeHooked = true;
  e.closingPid = getpid();
  int deadlineSignal = DeadlineSignal();
  struct sigaction deadline;
  std::memset(&deadline, 0, sizeof deadline);
  deadline.sa_sigaction = OnCloseDeadline;
  deadline.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  BlockEndingsWhileHandling(&deadline, deadlineSignal);
  struct sigevent event;
  std::memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = deadlineSignal;
  if (sigaction(deadlineSignal, &deadline, nullptr) == 0 &&
      timer_create(CLOCK_MONOTONIC, &event, &e.deadline) == 0)
    e.haveDeadline = true;
  else
    Trace("CreateWindowExA", "no deadline for a close request: %s", std::strerror(errno));
  struct sigaction ours;
  std::memset(&ours, 0, sizeof ours);
  ours.sa_sigaction = OnCloseSignal;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  BlockEndingsWhileHandling(&ours, deadlineSignal);
  for (int signal : kClose) {
    sigaction(signal, nullptr, &e.previous[signal]);
    // An ignored signal stays ignored: nohup's hang-up, a background job's Ctrl-C.
    if (!(e.previous[signal].sa_flags & SA_SIGINFO) && e.previous[signal].sa_handler == SIG_IGN)
      continue;
    e.closing[signal] = true;
    sigaction(signal, &ours, nullptr);
  }
}

bool TakeCloseRequest() {
  Endings& e = E();
  if (!e.asked || e.delivered) return false;
  e.delivered = true;
  return true;
}

}  // namespace layer
