// Every ending of a process that holds a granted display mode puts the desktop's mode back, as
// Windows does for a temporary change: a normal exit (atexit) and every signal whose default action
// ends the process (handled, then ended by that default action or by the handler that was there
// before). Everything else, SIGKILL included, is the guardian's (mode_guardian.cpp). A first
// SIGTERM, SIGHUP or SIGINT is a close request instead (process/close_request.cpp), which ends the
// same way when the program does not. On POSIX. Core dumps and exit statuses stay what they would
// have been.
#include <errno.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

void OnExit() {
  EndRestore();
}

}  // namespace

void HookEndings() {
  DisplayModesPart::Endings& e = State().displayModes.endings;
  if (e.hooked) return;
  e.hooked = true;
  std::atexit(OnExit);
  for (int signal : kFatalSignals) {
    if (State().closeRequest.closing[signal]) continue;  // the close handler ends by the same way
    if (signal == SIGPIPE && State().x11.pipeWatched) continue;  // the X connection's, first
    TakeOverEndingSignal(signal, EndAsTheSignalWould);
  }
}

void EndAsTheSignalWould(int signal, siginfo_t* info, void* context) {
  // The other fatal signals are blocked while this runs (sa_mask): a second one waits until the
  // restore is done.
  int saved = errno;  // for the code a handler that returns goes back to
  EndRestore();
  errno = saved;
  const struct sigaction& before = State().displayModes.endings.previous[signal];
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

void BlockEndingsWhileHandling(struct sigaction* action) {
  sigemptyset(&action->sa_mask);
  for (int signal : kFatalSignals) sigaddset(&action->sa_mask, signal);
  sigaddset(&action->sa_mask, CloseDeadlineSignal());
}

bool TakeOverEndingSignal(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction& previous = State().displayModes.endings.previous[signal];
  sigaction(signal, nullptr, &previous);
  // An ignored signal does not end the process: nohup's hang-up, a background job's Ctrl-C.
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return false;
  struct sigaction handling;
  std::memset(&handling, 0, sizeof handling);
  handling.sa_sigaction = handler;
  handling.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  BlockEndingsWhileHandling(&handling);
  sigaction(signal, &handling, nullptr);
  return true;
}

}  // namespace layer
