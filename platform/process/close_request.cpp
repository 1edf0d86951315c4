// The close request, in every run: the first SIGTERM, SIGHUP or SIGINT (a logout, a closed
// terminal, Ctrl-C) becomes WM_CLOSE for the program's window at the next pump of events, and
// the program has 5 s to end; a second such signal, or the deadline, ends it at once as a fatal
// signal does (display_modes/mode_endings.cpp: the desktop's mode restored). On POSIX timers.
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

// The signals a session or a terminal ends a program with: the first is a close request.
const int kClose[] = {SIGHUP, SIGINT, SIGTERM};
// How long the program has to end after a close request before it is ended at once.
const int kCloseDeadlineSeconds = 5;

// The program did not end after the close request: it is ended as the first signal would have.
void OnCloseDeadline(int, siginfo_t*, void* context) {
  int signal = State().closeRequest.asked;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = signal;
  EndAsTheSignalWould(signal, &info, context);
}

void OnCloseSignal(int signal, siginfo_t* info, void* context) {
  CloseRequestPart& c = State().closeRequest;
  // The second, or one to a fork of the program (without its windows and its deadline's timer):
  // at once.
  if (c.asked || getpid() != c.closingPid) {
    EndAsTheSignalWould(signal, info, context);
    return;
  }
  c.asked = signal;
  if (c.haveDeadline) {
    struct itimerspec at;
    std::memset(&at, 0, sizeof at);
    at.it_value.tv_sec = kCloseDeadlineSeconds;
    timer_settime(c.deadline, 0, &at, nullptr);  // async-signal-safe
  }
}

// Main thread: true once after the first of those signals, when the request is to be delivered.
bool TakeCloseRequest() {
  CloseRequestPart& c = State().closeRequest;
  if (!c.asked || c.delivered) return false;
  c.delivered = true;
  return true;
}

}  // namespace

int CloseDeadlineSignal() {
  return SIGRTMIN + 4;  // SIGRTMIN is no constant
}

void HookCloseSignals(const char* call) {
  CloseRequestPart& c = State().closeRequest;
  if (c.hooked) return;
  c.hooked = true;
  c.closingPid = getpid();
  int deadlineSignal = CloseDeadlineSignal();
  struct sigaction deadline;
  std::memset(&deadline, 0, sizeof deadline);
  deadline.sa_sigaction = OnCloseDeadline;
  deadline.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  BlockEndingsWhileHandling(&deadline);
  struct sigevent event;
  std::memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = deadlineSignal;
  if (sigaction(deadlineSignal, &deadline, nullptr) == 0 &&
      timer_create(CLOCK_MONOTONIC, &event, &c.deadline) == 0)
    c.haveDeadline = true;
  else
    Trace(call, "no deadline for a close request: %s", std::strerror(errno));
  // An ignored signal stays ignored: nohup's hang-up, a background job's Ctrl-C.
  for (int signal : kClose)
    if (TakeOverEndingSignal(signal, OnCloseSignal)) c.closing[signal] = true;
}

void DeliverCloseRequest() {
  Window* target = nullptr;
  for (HWND handle : AllWindows()) {
    Window* w = FindWindow(handle);
    if (w && w->native && w->visible && !(w->style & WS_CHILD)) target = w;
  }
  if (target && TakeCloseRequest()) Post(target->handle, WM_CLOSE, 0, 0);
}

}  // namespace layer
