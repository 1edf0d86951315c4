// The close request: the first SIGTERM, SIGHUP or SIGINT becomes WM_CLOSE for the program's window
// (close_request.cpp), and the part of the state record it keeps (CloseRequestPart,
// State().closeRequest). In every run, windowed too.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>

namespace layer {

// Makes the first SIGTERM, SIGHUP or SIGINT a close request for the program's top-level window
// (once, where the signal is not ignored): a logout or a closed terminal ends the program the
// orderly way. A second such signal, or none of the program's ending within a few seconds of the
// first, ends it at once as a fatal signal does (the desktop mode restored). `call`: the Win32
// call that started the video, for the trace.
void HookCloseSignals(const char* call);
// At every pump of events: a close request that came is posted as WM_CLOSE to the program's newest
// shown top-level window (the dialog while it runs, where it is Cancel), once; with no window yet
// it waits for one.
void DeliverCloseRequest();
// The real-time signal the close request's deadline raises; blocked, like the ending signals,
// while any ending's handler runs.
int CloseDeadlineSignal();

// State().closeRequest: close_request.cpp. Its signal handlers read it: plain data, made (State())
// before the first handler is installed and never freed, so a handler needs no allocation and no
// lock.
struct CloseRequestPart {
  bool hooked = false;
  bool closing[NSIG] = {};          // the close handler has this signal
  volatile sig_atomic_t asked = 0;  // the first close signal, once one came
  bool delivered = false;           // main thread: the close request went to a window
  timer_t deadline{};
  bool haveDeadline = false;
  pid_t closingPid = 0;  // the process whose windows a close request reaches
};

}  // namespace layer
