// The restore of the desktop's display mode, the part every ending runs: in a signal's handler,
// whatever it interrupted (Xlib's locks, SDL's connection, malloc), and in the guardian, a forked
// child that may use nothing but system calls. So all of it is async-signal-safe: it reads the
// shared record (x11_restore_record.h) and writes its requests, encoded in advance, straight to a
// raw connection (x11_wire.h); it asks the server whether the layer's mode is still on first.
//
// The layer's mode is the exact mode the layer put on, refresh rate included: the mode id a CRTC
// ran after SDL made the window fullscreen. The screen named by DISPLAY is the one recorded.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "display_modes/x11_restore_record.h"
#include "display_modes/x11_wire.h"
#include "process/layer.h"

namespace layer {
namespace {

// Every recorded CRTC's mode and size, asked over `c` within the deadline (not the screen's
// size); false when the server did not answer in time. Async-signal-safe: only send, poll and
// read.
bool AskNow(RawConnection* c, const RestoreRecord& r, long long deadline, Now* now) {
  unsigned char request[12 * kMaxCrtcs];
  Wire wire{request, sizeof request};
  for (int i = 0; i < r.desktop.crtcs; ++i)
    wire.GetCrtcInfo(r.major, r.desktop.crtc[i].crtc, r.configTimestamp);
  if (!SendAll(c->fd, request, wire.length, deadline)) return false;
  unsigned first = c->next;
  c->next += static_cast<unsigned>(wire.requests);
  for (int i = 0; i < r.desktop.crtcs; ++i) {
    now->modes[i] = 0;
    now->widths[i] = now->heights[i] = 0;
    unsigned char reply[32];
    if (!AwaitReply(c->fd, first + static_cast<unsigned>(i), reply, deadline)) return false;
    if (reply[0] != 1) continue;  // an error: the CRTC is gone
    uint32_t mode;
    uint16_t width, height;
    std::memcpy(&width, reply + 16, 2);
    std::memcpy(&height, reply + 18, 2);
    std::memcpy(&mode, reply + 20, 4);
    now->modes[i] = mode;
    now->widths[i] = width;
    now->heights[i] = height;
  }
  return true;
}

void Restore(RawConnection* c, RestoreRecord* r, bool checked, int waitMilliseconds) {
  if (c->fd < 0 || r->length == 0) return;
  long long deadline = NowMilliseconds() + waitMilliseconds;
  bool put = true;
  if (checked) {
    // A server that does not answer in time still gets the restore, queued behind the question,
    // where the program last saw its mode on.
    Now now;
    put = AskNow(c, *r, deadline, &now) ? RunsOurs(*r, now) : r->ours;
  }
  bool done = !put;
  if (put && SendAll(c->fd, r->bytes, r->length, deadline)) {
    c->next += static_cast<unsigned>(r->requests);
    unsigned char reply[32];
    done = AwaitReply(c->fd, c->next - 1, reply, deadline);
  }
  // Disarmed only once the server has done the restore, or said there is none to do: the server
  // drops what a client that has ended still had queued, so a restore it has not answered is the
  // guardian's to do again.
  if (done || !checked) {
    r->armed = 0;
    r->ours = 0;
  }
}

}  // namespace

// Whether a CRTC running `mode` at `width` x `height` runs the layer's mode: the very mode it
// put on where that is known, else another mode than the desktop's, of the granted size.
bool IsOurs(const RestoreRecord& r, int i, uint32_t mode, int width, int height) {
  if (r.ourMode[i]) return mode == r.ourMode[i];
  if (mode == r.desktop.crtc[i].mode) return false;
  for (int k = 0; k < r.grantedModes; ++k)
    if (mode == r.granted[k]) return true;
  return r.grantedModes == 0 && width == r.grantedWidth && height == r.grantedHeight;
}

// Whether the layer's mode is on in `now`: a recorded CRTC runs it. The one answer to "is the
// layer's mode still on", for the endings (`now` asked over a raw connection, AskNow) and for the
// main thread (read through Xlib, ReadNow) alike. Async-signal-safe.
bool RunsOurs(const RestoreRecord& r, const Now& now) {
  for (int i = 0; i < r.desktop.crtcs; ++i)
    if (IsOurs(r, i, now.modes[i], now.widths[i], now.heights[i])) return true;
  return false;
}

// An ending's part of the same: one request, with no reply to wait for.
void LeaveDesktopOn(RawConnection* c, RestoreRecord* r) {
  if (!r->holding || c->fd < 0) return;
  unsigned char request[12];
  Wire wire{request, sizeof request};
  wire.DeleteProperty(r->root, r->holderAtom);
  if (SendAll(c->fd, request, wire.length, NowMilliseconds() + 1000))
    c->next += static_cast<unsigned>(wire.requests);
  r->holding = 0;
}

bool RestoreArmed() {
  return State().displayModes.restore.record && State().displayModes.restore.record->armed;
}

void Disarm() {
  if (State().displayModes.restore.record) State().displayModes.restore.record->armed = 0;
}

void RestoreDesktop(bool checked) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || !s.record->armed || getpid() != s.owner) return;
  BlockFatalSignals blocked;  // a no-op inside a fatal signal's handler, which blocks them all
  Restore(&s.side, s.record, checked, kHandlerWaitMilliseconds);
}

void EndRestore() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || getpid() != s.owner) return;
  BlockFatalSignals blocked;
  if (s.record->armed) Restore(&s.side, s.record, true, kHandlerWaitMilliseconds);
  LeaveDesktopOn(&s.side, s.record);
}

void EndRestoreOn(RawConnection* connection) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record) return;
  if (s.record->armed) Restore(connection, s.record, true, kGuardianWaitMilliseconds);
  LeaveDesktopOn(connection, s.record);
}

}  // namespace layer
