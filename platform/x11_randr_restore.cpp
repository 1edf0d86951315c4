// The desktop's display mode on X11 RandR: recorded before the layer first changes it, and put
// back by hand-encoded requests written straight to a connection of the layer's own, so that the
// same restore runs anywhere: in a signal handler, whatever it interrupted (Xlib's locks, SDL's
// connection, malloc), and in the guardian, a forked child that may use nothing but system calls.
// The record lives in a shared mapping, the same bytes for the program and its guardian. Other
// screens of a multi-screen X display are left out.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "mode_restore.h"
#include "trace.h"

namespace layer {
namespace {

constexpr int kMaxCrtcs = 16;
constexpr size_t kMaxBytes = 8192;

// Shared with the guardian (MAP_SHARED), written only by the program's main thread with the
// fatal signals blocked.
struct Record {
  volatile sig_atomic_t armed;  // the layer's mode may be on: an ending restores
  int major;                    // the RANDR extension's request code
  uint32_t configTimestamp;
  int crtcs;
  uint32_t crtc[kMaxCrtcs];
  uint32_t desktopMode[kMaxCrtcs];  // what each CRTC ran on the desktop
  int grantedWidth, grantedHeight;  // the size of the mode granted
  int requests;                     // in `bytes`; the last one has the reply that ends the wait
  size_t length;
  unsigned char bytes[kMaxBytes];  // the restore's requests
};

struct State {
  Record* record = nullptr;
  ::Display* x = nullptr;  // Xlib, main thread only: recording and the checks
  RawConnection side;      // the program's restore
  pid_t owner = 0;         // the process that recorded
};

State& S() {
  static State* state = new State;
  return *state;
}

// Connections opened for hand-encoded requests stay reachable, never closed through Xlib.
::Display* rawDisplays[8];
int rawDisplayCount = 0;

// The fatal signals stay blocked while the main thread writes the record or uses the program's
// connection, so that a handler never finds either half done.
class BlockFatalSignals {
 public:
  BlockFatalSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~BlockFatalSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Requests in the X protocol's wire form, in this machine's byte order (the order Xlib declared
// when it opened the connection), into a fixed buffer.
struct Wire {
  unsigned char* out;
  size_t capacity;
  size_t length = 0;
  int requests = 0;
  bool full = false;
  void Bytes(const void* p, size_t n) {
    if (length + n > capacity) {
      full = true;
      return;
    }
    std::memcpy(out + length, p, n);
    length += n;
  }
  void Card8(unsigned v) {
    unsigned char x = static_cast<unsigned char>(v);
    Bytes(&x, 1);
  }
  void Card16(unsigned v) {
    uint16_t x = static_cast<uint16_t>(v);
    Bytes(&x, 2);
  }
  void Card32(unsigned long v) {
    uint32_t x = static_cast<uint32_t>(v);
    Bytes(&x, 4);
  }
  void SetCrtcConfig(int major, uint32_t crtc, uint32_t config, int x, int y, uint32_t mode,
                     unsigned rotation, const RROutput* outputs, int count) {
    Card8(major);
    Card8(X_RRSetCrtcConfig);
    Card16(7 + count);
    Card32(crtc);
    Card32(CurrentTime);
    Card32(config);
    Card16(static_cast<uint16_t>(static_cast<int16_t>(x)));
    Card16(static_cast<uint16_t>(static_cast<int16_t>(y)));
    Card32(mode);
    Card16(rotation);
    Card16(0);
    for (int i = 0; i < count; ++i) Card32(outputs[i]);
    ++requests;
  }
  void GetCrtcInfo(int major, uint32_t crtc, uint32_t config) {
    Card8(major);
    Card8(X_RRGetCrtcInfo);
    Card16(3);
    Card32(crtc);
    Card32(config);
    ++requests;
  }
  // A core request with a reply, which comes once the server has done everything before it.
  void GetInputFocus() {
    Card8(43);
    Card8(0);
    Card16(1);
    ++requests;
  }
};

// Xlib made the connection non-blocking: each read and write waits for the socket first, a
// second at most.
bool Ready(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, 1000);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const unsigned char* bytes, size_t left) {
  while (left > 0) {
    ssize_t sent = send(fd, bytes, left, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!Ready(fd, POLLOUT)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads exactly `size` bytes into `to` (nowhere when null).
bool ReadExactly(int fd, unsigned char* to, size_t size) {
  unsigned char sink[256];
  while (size > 0) {
    if (!Ready(fd, POLLIN)) return false;
    unsigned char* into = to ? to : sink;
    size_t want = to || size < sizeof sink ? size : sizeof sink;
    ssize_t n = read(fd, into, want);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    if (to) to += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads what the server sends until the reply or error to request `sequence`, whose first 32
// bytes land in `packet`; events on the way are passed over. A second without a word from the
// server ends the wait: false.
bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32]) {
  for (;;) {
    if (!ReadExactly(fd, packet, 32)) return false;
    uint16_t seq;
    std::memcpy(&seq, packet + 2, 2);
    if (packet[0] == 1 || packet[0] == 35) {  // a reply, or a generic event: longer than 32
      uint32_t extra;
      std::memcpy(&extra, packet + 4, 4);
      if (!ReadExactly(fd, nullptr, size_t{extra} * 4)) return false;
    }
    if (packet[0] <= 1 && seq == (sequence & 0xFFFF)) return true;
  }
}

// Whether the layer's mode is still on, asked over `c`: a CRTC runs another mode than on the
// desktop, of the granted size. Not when the desktop got its own mode back (the focus went to
// another program) or the user set another one since.
bool StillOurs(RawConnection* c, const Record& r) {
  for (int i = 0; i < r.crtcs; ++i) {
    unsigned char request[12];
    Wire wire{request, sizeof request};
    wire.GetCrtcInfo(r.major, r.crtc[i], r.configTimestamp);
    if (!SendAll(c->fd, request, wire.length)) return false;
    unsigned sequence = c->next++;
    unsigned char reply[32];
    if (!AwaitReply(c->fd, sequence, reply)) return false;
    if (reply[0] != 1) continue;
    uint32_t mode;
    uint16_t width, height;
    std::memcpy(&width, reply + 16, 2);
    std::memcpy(&height, reply + 18, 2);
    std::memcpy(&mode, reply + 20, 4);
    if (mode != r.desktopMode[i] && width == r.grantedWidth && height == r.grantedHeight)
      return true;
  }
  return false;
}

void Restore(RawConnection* c, Record* r, bool checked) {
  if (c->fd < 0 || r->length == 0) return;
  if (!checked || StillOurs(c, *r)) {
    if (SendAll(c->fd, r->bytes, r->length)) {
      c->next += static_cast<unsigned>(r->requests);
      unsigned char reply[32];
      AwaitReply(c->fd, c->next - 1, reply);
    }
  }
  r->armed = 0;  // only once the restore is written and done
}

// The mode each recorded CRTC runs now and its size, and the screen's size, over the Xlib
// connection; false when they cannot be read.
bool CurrentModes(uint32_t* modes, int* modeWidths, int* modeHeights, int* width, int* height) {
  State& s = S();
  ::Window root = DefaultRootWindow(s.x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, root);
  if (!resources) return false;
  for (int i = 0; i < s.record->crtcs; ++i) {
    modes[i] = 0;
    modeWidths[i] = modeHeights[i] = 0;
    if (XRRCrtcInfo* c = XRRGetCrtcInfo(s.x, resources, s.record->crtc[i])) {
      modes[i] = static_cast<uint32_t>(c->mode);
      modeWidths[i] = static_cast<int>(c->width);
      modeHeights[i] = static_cast<int>(c->height);
      XRRFreeCrtcInfo(c);
    }
  }
  XRRFreeScreenResources(resources);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(s.x, root, &attributes)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

int desktopWidth = 0, desktopHeight = 0;

}  // namespace

bool OpenRawConnection(RawConnection* connection) {
  if (rawDisplayCount == sizeof rawDisplays / sizeof rawDisplays[0]) return false;
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  int major = 0, firstEvent = 0, firstError = 0;
  XQueryExtension(x, "RANDR", &major, &firstEvent, &firstError);
  // Nothing goes over this connection through Xlib from now on, so the numbers are known.
  XSync(x, False);
  rawDisplays[rawDisplayCount++] = x;
  connection->fd = ConnectionNumber(x);
  connection->next = static_cast<unsigned>(XNextRequest(x));
  return true;
}

bool RecordDesktop() {
  State& s = S();
  BlockFatalSignals blocked;
  if (!s.x) s.x = XOpenDisplay(nullptr);
  if (s.side.fd < 0 && !OpenRawConnection(&s.side)) s.side.fd = -1;
  if (!s.record) {
    void* shared =
        mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) s.record = static_cast<Record*>(shared);
  }
  int major = 0, firstEvent = 0, firstError = 0;
  if (!s.x || s.side.fd < 0 || !s.record ||
      !XQueryExtension(s.x, "RANDR", &major, &firstEvent, &firstError)) {
    Trace("ChangeDisplaySettingsA", "no connection of its own with RandR: no restore at exit");
    return false;
  }
  s.owner = getpid();
  Record& r = *s.record;
  r.armed = 0;
  r.length = 0;
  ::Window root = DefaultRootWindow(s.x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, root);
  if (!resources) {
    Trace("ChangeDisplaySettingsA", "RandR gives no screen resources: no restore at exit");
    return false;
  }
  r.major = major;
  r.configTimestamp = static_cast<uint32_t>(resources->configTimestamp);
  r.crtcs = resources->ncrtc < kMaxCrtcs ? resources->ncrtc : kMaxCrtcs;
  Wire wire{r.bytes, kMaxBytes};
  // The CRTCs go off first: the screen cannot change size under a CRTC that would not fit.
  for (int i = 0; i < r.crtcs; ++i)
    wire.SetCrtcConfig(major, resources->crtcs[i], r.configTimestamp, 0, 0, 0, RR_Rotate_0, nullptr,
                       0);
  int screen = DefaultScreen(s.x);
  desktopWidth = DisplayWidth(s.x, screen);
  desktopHeight = DisplayHeight(s.x, screen);
  wire.Card8(major);
  wire.Card8(X_RRSetScreenSize);
  wire.Card16(5);
  wire.Card32(root);
  wire.Card16(desktopWidth);
  wire.Card16(desktopHeight);
  wire.Card32(DisplayWidthMM(s.x, screen));
  wire.Card32(DisplayHeightMM(s.x, screen));
  ++wire.requests;
  for (int i = 0; i < r.crtcs; ++i) {
    r.crtc[i] = static_cast<uint32_t>(resources->crtcs[i]);
    r.desktopMode[i] = 0;
    XRRCrtcInfo* c = XRRGetCrtcInfo(s.x, resources, resources->crtcs[i]);
    if (!c) continue;
    r.desktopMode[i] = static_cast<uint32_t>(c->mode);
    wire.SetCrtcConfig(major, r.crtc[i], r.configTimestamp, c->x, c->y, c->mode, c->rotation,
                       c->outputs, c->noutput);
    XRRFreeCrtcInfo(c);
  }
  wire.GetInputFocus();
  XRRFreeScreenResources(resources);
  if (wire.full) {
    Trace("ChangeDisplaySettingsA", "the desktop's RandR settings do not fit the record");
    return false;
  }
  r.requests = wire.requests;
  r.length = wire.length;
  return true;
}

void ArmRestore(int width, int height) {
  State& s = S();
  if (!s.record || s.record->length == 0) return;
  BlockFatalSignals blocked;
  s.record->grantedWidth = width;
  s.record->grantedHeight = height;
  s.record->armed = 1;
}

bool RestoreArmed() {
  return S().record && S().record->armed;
}

// What the recorded CRTCs and the screen run now, while a restore is armed.
struct Now {
  uint32_t modes[kMaxCrtcs];
  int widths[kMaxCrtcs], heights[kMaxCrtcs];
  int width = 0, height = 0;
};
bool ReadNow(Now* now) {
  return RestoreArmed() && S().x &&
         CurrentModes(now->modes, now->widths, now->heights, &now->width, &now->height);
}

bool ModeStillOurs() {
  Now now;
  if (!ReadNow(&now)) return false;
  const Record& r = *S().record;
  for (int i = 0; i < r.crtcs; ++i)
    if (now.modes[i] != r.desktopMode[i] && now.widths[i] == r.grantedWidth &&
        now.heights[i] == r.grantedHeight)
      return true;
  return false;
}

bool OnlyTheScreenSizeIsOff() {
  Now now;
  if (!ReadNow(&now)) return false;
  const Record& r = *S().record;
  for (int i = 0; i < r.crtcs; ++i)
    if (now.modes[i] != r.desktopMode[i]) return false;
  return now.width != desktopWidth || now.height != desktopHeight;
}

void Disarm() {
  if (S().record) S().record->armed = 0;
}

void RestoreDesktop(bool checked) {
  State& s = S();
  if (!s.record || !s.record->armed || getpid() != s.owner) return;
  BlockFatalSignals blocked;  // a no-op inside a fatal signal's handler, which blocks them all
  Restore(&s.side, s.record, checked);
}

void RestoreDesktopOn(RawConnection* connection, bool checked) {
  State& s = S();
  if (!s.record || !s.record->armed) return;
  Restore(connection, s.record, checked);
}

}  // namespace layer
