// The one restore of the desktop's display mode that every ending of a granted mode uses: the
// record of what the layer changed (x11_randr_restore.cpp) and the endings that put it back
// (mode_endings.cpp: exit, fatal signals, the guardian process).
#pragma once

#include <sys/types.h>

namespace layer {

// ---- x11_randr_restore.cpp: the record and the restore, on X11 RandR ----
// A connection written to with hand-encoded requests only: `next` is the sequence number its next
// request gets.
struct RawConnection {
  int fd = -1;
  unsigned next = 0;
};

// Records the desktop's screen size and CRTC settings, before a change from the desktop mode.
// Call it on X11 only. False when there is nothing to restore with (no RandR); the trace says
// why.
bool RecordDesktop();
// A width x height mode is granted: from now on an ending restores the recorded desktop while
// the layer's mode is on.
void ArmRestore(int width, int height);
// True while a mode is granted and no ending has put the desktop back yet.
bool RestoreArmed();
// Main thread: the layer's mode is on: a CRTC runs another mode than on the desktop, of the
// granted size. False once the desktop has its mode back, or the user set another one.
bool ModeStillOurs();
// Main thread: every CRTC runs its desktop mode again but the screen's size is not the desktop's
// (SDL gives the mode back, not the size of a screen larger than its mode).
bool OnlyTheScreenSizeIsOff();
// The restore is no longer wanted (the desktop got its mode back another way).
void Disarm();
// Puts the recorded desktop back on the program's own connection and disarms, once; with
// `checked`, only while the layer's mode is on (as ModeStillOurs says). Async-signal-safe, and a
// no-op in any process but the one that recorded (a fork of it, the guardian).
void RestoreDesktop(bool checked);
// The same restore on a connection of the guardian's, from the record the program shares with
// it. Async-signal-safe: only send, poll and read.
void RestoreDesktopOn(RawConnection* connection, bool checked);
// Opens a new connection to the display for hand-encoded requests; false when it cannot.
bool OpenRawConnection(RawConnection* connection);

// ---- mode_endings.cpp: every ending restores ----
// Installs the exit and fatal-signal hooks (once) and makes sure a guardian process is running;
// called before the first granted change, and again before each later one.
void GuardEndings();
// Makes the first SIGTERM, SIGHUP or SIGINT a close request for the program's top-level window
// (once, where the signal is not ignored): a logout or a closed terminal ends the program the
// orderly way. A second such signal, or none of the program's ending within a few seconds of the
// first, ends it at once as a fatal signal does (the desktop mode restored).
void HookCloseSignals();
// Main thread: true once after the first of those signals, when the request is to be delivered.
bool TakeCloseRequest();

}  // namespace layer
