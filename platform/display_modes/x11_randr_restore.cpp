// The restore of the desktop's display mode, the part every ending runs: in a signal's handler,
// whatever it interrupted (Xlib's locks, SDL's connection, malloc), and in the guardian, a forked
// child that may use nothing but system calls. So all of it is async-signal-safe: it reads the
// shared record (x11_restore_record.h) and writes its requests, encoded in advance, straight to a
// raw connection (x11_wire.h); it asks the server whether the layer's mode is still on first.
//
// The layer's mode is the exact mode the layer put on, refresh rate included: the mode id a CRTC
// ran after SDL made the window fullscreen. The screen named by DISPLAY is the one recorded.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

// Whether another live holder of the display has the layer's very mode on (two instances
// fullscreen in one mode): then the mode is still in use, and this ending leaves it on. Asked
// over `c` within the deadline; false when the server does not answer in time. Async-signal-safe.
bool AnotherHolderHasOurMode(RawConnection* c, const RestoreRecord& r, const Now& now,
                             long long deadline) {
  unsigned char request[24 * kHolderSlots];
  Wire wire{request, sizeof request};
  for (int i = 0; i < kHolderSlots; ++i)
    if (r.slotAtoms[i] && r.slotAtoms[i] != r.holderAtom)
      wire.GetProperty(r.root, r.slotAtoms[i], 6 /* CARDINAL */, 3);
  if (wire.requests == 0 || !SendAll(c->fd, request, wire.length, deadline)) return false;
  unsigned first = c->next;
  c->next += static_cast<unsigned>(wire.requests);
  bool another = false;
  for (int k = 0; k < wire.requests; ++k) {
    unsigned char reply[32];
    uint32_t items[3] = {};
    if (!AwaitReply(c->fd, first + static_cast<unsigned>(k), reply,
                    reinterpret_cast<unsigned char*>(items), sizeof items, deadline))
      return false;
    uint32_t count;
    std::memcpy(&count, reply + 16, 4);
    if (reply[0] != 1 || reply[1] != 32 || count < 3) continue;
    Holder h{items[0], static_cast<pid_t>(items[1]), items[2]};
    bool ours = false;
    for (int i = 0; i < r.desktop.crtcs; ++i) ours = ours || (h.mode && h.mode == r.ourMode[i]);
    if (ours && HolderAlive(h, r.host, now.modes, r.desktop.crtcs)) another = true;
  }
  return another;
}

void Restore(RawConnection* c, RestoreRecord* r, bool checked, int waitMilliseconds) {
  if (c->fd < 0 || r->length == 0) return;
  long long deadline = NowMilliseconds() + waitMilliseconds;
  bool put = true;
  if (checked) {
    // A server that does not answer in time still gets the restore, queued behind the question,
    // where the program last saw its mode on.
    Now now;
    bool answered = AskNow(c, *r, deadline, &now);
    put = answered ? RunsOurs(*r, now) : r->ours;
    // Another instance fullscreen in the same mode keeps it: it gives the desktop back itself.
    if (answered && put && AnotherHolderHasOurMode(c, *r, now, deadline)) put = false;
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

bool ProcessRuns(pid_t pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A zombie has ended, and kill still finds it: /proc says (where there is no /proc, kill).
  char path[32] = "/proc/";
  char digits[12];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(pid); v; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  std::memcpy(path + at, "/stat", 6);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char stat[512];
  ssize_t got = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (got <= 0) return true;
  stat[got] = 0;
  const char* state = nullptr;
  for (ssize_t i = 0; i < got; ++i)  // the state follows the name's closing parenthesis
    if (stat[i] == ')') state = stat + i;
  return !state || state[1] != ' ' || (state[2] != 'Z' && state[2] != 'X');
}

bool HolderAlive(const Holder& h, uint32_t host, const uint32_t* modes, int crtcs) {
  if (h.host == host) return ProcessRuns(h.pid);
  // Another host's process cannot be asked: it counts while the display shows its mode.
  for (int i = 0; i < crtcs; ++i)
    if (h.mode && modes[i] == h.mode) return true;
  return false;
}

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

// An ending's part of the same: one request, and the reply of one after it, so that the server
// has done it before the process ends; waited for until the ending's deadline, no longer.
void LeaveDesktopOn(RawConnection* c, RestoreRecord* r, long long deadline) {
  if (!r->holding || c->fd < 0) return;
  unsigned char request[16];
  Wire wire{request, sizeof request};
  wire.DeleteProperty(r->root, r->holderAtom);
  wire.GetInputFocus();
  long long now = NowMilliseconds();
  if (SendAll(c->fd, request, wire.length, deadline > now ? deadline : now + 100)) {
    c->next += static_cast<unsigned>(wire.requests);
    unsigned char reply[32];
    AwaitReply(c->fd, c->next - 1, reply, deadline);
  }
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
  long long deadline = NowMilliseconds() + kHandlerWaitMilliseconds;
  if (s.record->armed) Restore(&s.side, s.record, true, kHandlerWaitMilliseconds);
  LeaveDesktopOn(&s.side, s.record, deadline);
}

void EndRestoreOn(RawConnection* connection) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record) return;
  long long deadline = NowMilliseconds() + kGuardianWaitMilliseconds;
  if (s.record->armed) Restore(connection, s.record, true, kGuardianWaitMilliseconds);
  LeaveDesktopOn(connection, s.record, deadline);
}

}  // namespace layer
