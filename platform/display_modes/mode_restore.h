// The one restore of the desktop's display mode that every ending of a granted mode uses: the
// record of what the layer changed and its restore (x11_*.cpp of this folder), and the endings
// that put it back (mode_endings.cpp: exit, fatal signals; mode_guardian.cpp: the guardian
// process).
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

namespace layer {

// ---- the record and the restore, on X11 RandR: x11_wire.cpp (the connections),
// x11_desktop_record.cpp (recording; the record's form in x11_desktop_property.cpp),
// x11_randr_restore.cpp (the restore), x11_randr_checks.cpp (the main thread's checks) ----
// A connection written to with hand-encoded requests only: `next` is the sequence number its next
// request gets.
struct RawConnection {
  int fd = -1;
  unsigned next = 0;
};

// The raw connections a process holds at most: OpenRawConnection says which, and what past them.
constexpr int kMaxRawConnections = 32;

// One CRTC's settings, and a whole screen's, as RandR reports them: what the desktop's record
// holds, and the user's settings kept around SDL leaving fullscreen.
constexpr int kMaxCrtcs = 16;
constexpr int kMaxOutputs = 8;
struct CrtcConfig {
  uint32_t crtc, mode;
  int x, y;
  unsigned rotation;
  int outputs;
  uint32_t output[kMaxOutputs];
};
struct ScreenConfig {
  int width, height, widthMM, heightMM;
  int crtcs;
  CrtcConfig crtc[kMaxCrtcs];
};

// The record of the desktop and of the restore's requests, in a mapping shared with the guardian
// (x11_restore_record.h).
struct RestoreRecord;

// How long an ending waits for the X server: a signal's handler (the process is ending, and a
// stalled server still finds the restore queued), and the guardian, which has nothing else to do.
constexpr int kHandlerWaitMilliseconds = 1000;
constexpr int kGuardianWaitMilliseconds = 30000;

// Records the desktop's screen size and CRTC settings, before a change from the desktop mode:
// the display's shared record where another instance holds one, else what the screen runs now.
// Call it on X11 only. False when there is nothing to restore with (no RandR); the trace says
// why.
bool RecordDesktop();
// A width x height mode at `refresh` Hz (as SDL rounds it) is granted: from now on an ending
// restores the recorded desktop while the layer's mode is on. Until SDL has put it on, the
// display's modes of that size and rate are the ones that count as the layer's.
void ArmRestore(int width, int height, int refresh);
// True while a mode is granted and no ending has put the desktop back yet. Async-signal-safe (one
// read of the shared record): the endings ask it, in the guardian too.
bool RestoreArmed();
// Main thread, once SDL has put the granted mode on: notes the exact mode each CRTC runs, which
// from now on is what "the layer's mode" means.
void NoteModeTaken();
// Main thread: the layer's mode is on: a CRTC runs the very mode the layer put on. False once the
// desktop has its mode back, or the user set another one (another refresh rate included).
bool ModeStillOurs();
// Main thread, once SDL gave its idea of the desktop back (`width` x `height`): the screen is not
// the recorded desktop for SDL's doing: every CRTC runs its desktop mode but the screen's size is
// not the desktop's (SDL gives the mode back, not the size of a screen larger than its mode), or
// a CRTC runs another mode of SDL's desktop size (SDL's video started while another instance's
// mode was on). A mode of any other size is not SDL's, and stays. Asked of the server.
bool SdlsDesktopIsOff(int width, int height);
// Main thread: the layer's mode was on as the last pump (or check) saw it, or is granted and not
// yet put on; no request. False once the restore is disarmed.
bool ModeLastSeenOurs();
// Main thread, at every pump of events: reads what RandR said of the CRTCs since, so that a
// signal's handler knows whether the mode is still the layer's without asking the server.
void ModePump();
// Main thread, around SDL leaving fullscreen when the mode is not the layer's: SDL puts its own
// idea of the desktop on; the user's settings, read before, go back on after it.
void KeepUsersMode();
void PutUsersModeBack();
// The restore is no longer wanted (the desktop got its mode back another way).
void Disarm();
// Main thread: no mode is granted after all (no guardian could be started): the record and the
// connections it opened are given up.
void AbandonRecord();
// Main thread: the grant is over: this instance no longer holds the display's desktop record
// (taken away with the last holder).
void ReleaseDesktop();
// Main thread, once the layer's mode is noted: this instance's holder entry says which mode it
// has on, so that another instance (of this host or another) can tell it holds the display.
void WriteHolderMode();
// Main thread: another live holder of the display has the layer's very mode on (two instances
// fullscreen in one mode): giving the desktop back is left to the last of them.
bool AnotherHolderHasOurMode();
// At the start of the video, before any mode is asked for: a desktop record on the display whose
// holders have all ended is stale and goes; where one of them, a process of this host, ended with
// its mode still on (its restore never reached the server: a stall that outlasted its guardian's
// wait), the record's desktop goes back on first. Main thread; a no-op without a record.
void RepairDesktop(const char* call);
// Puts the recorded desktop back on the program's own connection and disarms, once; with
// `checked`, only while the layer's mode is on (as ModeStillOurs says). Async-signal-safe, and a
// no-op in any process but the one that recorded (a fork of it, the guardian).
void RestoreDesktop(bool checked);
// An ending's restore: checked, the requests queued even when the server does not answer within
// kHandlerWaitMilliseconds (then on what the main thread last saw), and the holder slot given
// up. Async-signal-safe; a no-op in any process but the one that recorded.
void EndRestore();
// The guardian's: the same on a connection of its own, from the record the program shares with
// it, waiting up to kGuardianWaitMilliseconds for the server. Async-signal-safe: only send, poll
// and read.
void EndRestoreOn(RawConnection* connection);
// Opens a new connection to the display for hand-encoded requests; false when it cannot. Such a
// connection is never closed through Xlib (a handler or the guardian may still write to it), so
// its Xlib record stays in a table of kMaxRawConnections: the program's own connection for the
// restore (its place freed when AbandonRecord gives it up) and one for every guardian started in
// the process's life, a replaced one included. A full table is a connection that cannot be
// opened: a mode not yet granted is refused (no connection for the restore, or no guardian), and a
// guardian that died is not replaced (the trace says so at each pump; exit and the signals still
// restore). 32 leaves room for a guardian killed many times over in one run; a user's run starts
// one.
bool OpenRawConnection(RawConnection* connection);

// ---- mode_endings.cpp: every ending restores ----
// The signals whose default action ends the process.
inline constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
// Installs the exit hook and the fatal signals' handler (once); the close request's signals keep
// theirs (process/close_request.cpp), which ends the same way.
void HookEndings();
// Ends the process as `signal` would have, once the desktop is restored: through the handler
// that was there before the layer's, else by the signal's default action. Async-signal-safe.
void EndAsTheSignalWould(int signal, siginfo_t* info, void* context);
// While a handler of an ending runs, the others wait: the fatal signals and the close request's
// deadline (CloseDeadlineSignal).
void BlockEndingsWhileHandling(struct sigaction* action);
// Puts `handler` on `signal` (blocking as above), keeping the handler before it for
// EndAsTheSignalWould; false, and nothing changed, when the signal is ignored.
bool TakeOverEndingSignal(int signal, void (*handler)(int, siginfo_t*, void*));

// ---- mode_guardian.cpp: the guardian process ----
// Installs the endings' hooks (HookEndings) and makes sure a guardian process is running; called
// before the first granted change, and again before each later one. False when no guardian could
// be started: then the mode is not to be granted.
bool GuardEndings();
// At every pump of events while a mode is granted: a guardian that died is replaced.
void KeepGuardian(const char* call);

}  // namespace layer
