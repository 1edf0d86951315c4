// The desktop's display mode on X11 RandR: recorded before the layer first changes it, and put
// back by hand-encoded requests written straight to a connection of the layer's own, so that the
// same restore runs anywhere: in a signal handler, whatever it interrupted (Xlib's locks, SDL's
// connection, malloc), and in the guardian, a forked child that may use nothing but system calls.
// The record lives in a shared mapping, the same bytes for the program and its guardian.
//
// One desktop for every instance on a display: the first instance that changes the mode writes
// the desktop it found into the root window's _CRS_DESKTOP_MODE property, and every instance that
// changes the mode while one of them holds it takes the desktop from there. Each holder has a
// property of its own (_CRS_MODE_HOLDER_<n>: host and process id), taken away in one request by
// whichever of its endings comes; a record whose holders have all gone is stale, and the next
// instance records its own desktop instead. All of it happens under a server grab.
//
// "Ours" is the exact mode the layer put on, refresh rate included: the mode id a CRTC ran
// after SDL made the window fullscreen. The screen named by DISPLAY is the one recorded.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/layer.h"
#include "core/trace.h"
#include "display_modes/mode_restore.h"

namespace layer {

constexpr int kHolderSlots = 16;
constexpr int kMaxGranted = 8;
constexpr size_t kMaxBytes = 8192;

// Shared with the guardian (MAP_SHARED), written only by the program's main thread with the
// fatal signals blocked. It lives outside the layer's state record because the guardian, a fork,
// must see what the program writes after the fork: only a shared mapping gives it that.
struct RestoreRecord {
  volatile sig_atomic_t armed;    // the layer's mode may be on: an ending restores
  volatile sig_atomic_t ours;     // the main thread last saw the layer's mode on
  volatile sig_atomic_t holding;  // this instance holds the display's desktop record
  int major;                      // the RANDR extension's request code
  uint32_t configTimestamp;
  uint32_t root;
  uint32_t holderAtom;  // this instance's holder property
  ScreenConfig desktop;
  uint32_t ourMode[kMaxCrtcs];    // the mode each CRTC ran once the layer's was on (0: none)
  uint32_t granted[kMaxGranted];  // before that: the display's modes that SDL may put on
  int grantedModes;
  int grantedWidth, grantedHeight;  // the size of the mode granted
  int requests;                     // in `bytes`; the last one has the reply that ends the wait
  size_t length;
  unsigned char bytes[kMaxBytes];  // the restore's requests
};

namespace {

using RestoreState = LayerState::DisplayModes::Restore;

RestoreState& S() {
  return layer::State().displayModes.restore;
}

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
                     unsigned rotation, const uint32_t* outputs, int count) {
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
  void SetScreenSize(int major, uint32_t root, const ScreenConfig& c) {
    Card8(major);
    Card8(X_RRSetScreenSize);
    Card16(5);
    Card32(root);
    Card16(c.width);
    Card16(c.height);
    Card32(c.widthMM);
    Card32(c.heightMM);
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
  void DeleteProperty(uint32_t window, uint32_t property) {
    Card8(19);
    Card8(0);
    Card16(3);
    Card32(window);
    Card32(property);
    ++requests;
  }
  // A core request with a reply, which comes once the server has done everything before it.
  void GetInputFocus() {
    Card8(43);
    Card8(0);
    Card16(1);
    ++requests;
  }
  // The screen set to `c`: the CRTCs go off first, since the screen cannot change size under a
  // CRTC that would not fit.
  void PutConfig(int major, uint32_t root, uint32_t config, const ScreenConfig& c) {
    for (int i = 0; i < c.crtcs; ++i)
      SetCrtcConfig(major, c.crtc[i].crtc, config, 0, 0, 0, RR_Rotate_0, nullptr, 0);
    SetScreenSize(major, root, c);
    for (int i = 0; i < c.crtcs; ++i)
      if (c.crtc[i].mode)
        SetCrtcConfig(major, c.crtc[i].crtc, config, c.crtc[i].x, c.crtc[i].y, c.crtc[i].mode,
                      c.crtc[i].rotation, c.crtc[i].output, c.crtc[i].outputs);
  }
};

long long NowMilliseconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Xlib made the connection non-blocking: each read and write waits for the socket first, until
// `deadline` at most.
bool Ready(int fd, short events, long long deadline) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left < 0) left = 0;
    int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const unsigned char* bytes, size_t left, long long deadline) {
  while (left > 0) {
    ssize_t sent = send(fd, bytes, left, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!Ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads exactly `size` bytes into `to` (nowhere when null).
bool ReadExactly(int fd, unsigned char* to, size_t size, long long deadline) {
  unsigned char sink[256];
  while (size > 0) {
    if (!Ready(fd, POLLIN, deadline)) return false;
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
// bytes land in `packet`; events on the way are passed over. False when the deadline passes
// first.
bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32], long long deadline) {
  for (;;) {
    if (!ReadExactly(fd, packet, 32, deadline)) return false;
    uint16_t seq;
    std::memcpy(&seq, packet + 2, 2);
    if (packet[0] == 1 || packet[0] == 35) {  // a reply, or a generic event: longer than 32
      uint32_t extra;
      std::memcpy(&extra, packet + 4, 4);
      if (!ReadExactly(fd, nullptr, size_t{extra} * 4, deadline)) return false;
    }
    if (packet[0] <= 1 && seq == (sequence & 0xFFFF)) return true;
  }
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

// Every recorded CRTC's mode and size at one moment, and the screen's size where it was read.
// A CRTC that could not be read has mode 0, which is never the layer's.
struct Now {
  uint32_t modes[kMaxCrtcs];
  int widths[kMaxCrtcs], heights[kMaxCrtcs];
  int width = 0, height = 0;
};

// Whether the layer's mode is on in `now`: a recorded CRTC runs it. The one answer to "is the mode
// still ours", for the endings (`now` asked over a raw connection, AskNow) and for the main thread
// (read through Xlib, ReadNow) alike. Async-signal-safe.
bool RunsOurs(const RestoreRecord& r, const Now& now) {
  for (int i = 0; i < r.desktop.crtcs; ++i)
    if (IsOurs(r, i, now.modes[i], now.widths[i], now.heights[i])) return true;
  return false;
}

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

// The screen's settings as `x` reports them now; false when they cannot be read.
bool ReadConfig(::Display* x, ::Window root, XRRScreenResources* resources, ScreenConfig* c) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x, root, &attributes)) return false;
  c->width = attributes.width;
  c->height = attributes.height;
  int screen = XScreenNumberOfScreen(attributes.screen);
  c->widthMM = DisplayWidthMM(x, screen);
  c->heightMM = DisplayHeightMM(x, screen);
  c->crtcs = resources->ncrtc < kMaxCrtcs ? resources->ncrtc : kMaxCrtcs;
  for (int i = 0; i < c->crtcs; ++i) {
    CrtcConfig& k = c->crtc[i];
    std::memset(&k, 0, sizeof k);
    k.crtc = static_cast<uint32_t>(resources->crtcs[i]);
    k.rotation = RR_Rotate_0;
    XRRCrtcInfo* info = XRRGetCrtcInfo(x, resources, resources->crtcs[i]);
    if (!info) continue;
    k.mode = static_cast<uint32_t>(info->mode);
    k.x = info->x;
    k.y = info->y;
    k.rotation = info->rotation;
    k.outputs = info->noutput < kMaxOutputs ? info->noutput : kMaxOutputs;
    for (int o = 0; o < k.outputs; ++o) k.output[o] = static_cast<uint32_t>(info->outputs[o]);
    XRRFreeCrtcInfo(info);
  }
  return true;
}

bool SameConfig(const ScreenConfig& a, const ScreenConfig& b) {
  if (a.width != b.width || a.height != b.height || a.crtcs != b.crtcs) return false;
  for (int i = 0; i < a.crtcs; ++i) {
    const CrtcConfig &p = a.crtc[i], &q = b.crtc[i];
    if (p.crtc != q.crtc || p.mode != q.mode || p.x != q.x || p.y != q.y ||
        p.rotation != q.rotation)
      return false;
  }
  return true;
}

// ---- the display's one desktop record ----

const char kDesktopProperty[] = "_CRS_DESKTOP_MODE";

uint32_t HostId() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return hash;
}

// Up to `most` 32-bit items of a root property; the count read, -1 when there is none.
long ReadItems(::Display* x, ::Window root, Atom property, long most, long* items) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, root, property, 0, most, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success)
    return -1;
  long got = -1;
  if (data && type == XA_CARDINAL && format == 32) {
    got = static_cast<long>(count);
    std::memcpy(items, data, count * sizeof(long));
  }
  if (data) XFree(data);
  return got;
}

// A holder is alive unless it is a process of this machine that no longer runs.
bool HolderAlive(const long* holder, uint32_t host) {
  if (static_cast<uint32_t>(holder[0]) != host) return true;
  pid_t pid = static_cast<pid_t>(holder[1]);
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// The desktop's record on the root window, in 32-bit items: the screen's fields, its number of
// CRTCs, then each CRTC's fields, its number of outputs and its outputs. The fields, in their
// order, for Encode and Decode alike (`Screen` and `Crtc` const or not):
template <typename Field, typename... Items>
void Each(Field field, Items&... items) {
  (field(items), ...);
}
template <typename Screen, typename Field>
void ScreenFields(Screen& c, Field field) {
  Each(field, c.width, c.height, c.widthMM, c.heightMM);
}
template <typename Crtc, typename Field>
void CrtcFields(Crtc& k, Field field) {
  Each(field, k.crtc, k.mode, k.x, k.y, k.rotation);
}

std::vector<long> Encode(const ScreenConfig& c) {
  std::vector<long> v;
  auto put = [&](auto field) { v.push_back(static_cast<long>(field)); };
  ScreenFields(c, put);
  put(c.crtcs);
  for (int i = 0; i < c.crtcs; ++i) {
    const CrtcConfig& k = c.crtc[i];
    CrtcFields(k, put);
    put(k.outputs);
    for (int o = 0; o < k.outputs; ++o) put(k.output[o]);
  }
  return v;
}

// False when the items end early or a count is out of bounds.
bool Decode(const long* v, long count, ScreenConfig* c) {
  long at = 0;
  bool whole = true;
  auto take = [&](auto& field) {
    if (at < count)
      field = static_cast<std::remove_reference_t<decltype(field)>>(v[at++]);
    else
      whole = false;
  };
  auto takeCount = [&](int& n, int most) {
    long items = -1;
    take(items);
    if (items < 0 || items > most)
      whole = false;
    else
      n = static_cast<int>(items);
  };
  ScreenFields(*c, take);
  takeCount(c->crtcs, kMaxCrtcs);
  for (int i = 0; whole && i < c->crtcs; ++i) {
    CrtcConfig& k = c->crtc[i];
    CrtcFields(k, take);
    takeCount(k.outputs, kMaxOutputs);
    for (int o = 0; whole && o < k.outputs; ++o) take(k.output[o]);
  }
  return whole;
}

// Under a server grab: takes the display's desktop from its record where a live instance holds
// one, else records `now` as the desktop; and takes a holder slot. False when every slot is taken.
bool ShareDesktop(::Display* x, ::Window root, const ScreenConfig& now, ScreenConfig* desktop,
                  Atom* holderAtom) {
  uint32_t host = HostId();
  Atom record = XInternAtom(x, kDesktopProperty, False);
  Atom slots[kHolderSlots];
  for (int i = 0; i < kHolderSlots; ++i) {
    std::string name = "_CRS_MODE_HOLDER_" + std::to_string(i);
    slots[i] = XInternAtom(x, name.c_str(), False);
  }
  XGrabServer(x);
  int free = -1;
  bool held = false;
  for (int i = 0; i < kHolderSlots; ++i) {
    long holder[2];
    if (ReadItems(x, root, slots[i], 2, holder) == 2 && HolderAlive(holder, host)) {
      held = true;
    } else {
      XDeleteProperty(x, root, slots[i]);  // a holder that ended without a word
      if (free < 0) free = i;
    }
  }
  std::vector<long> items(5 + kMaxCrtcs * (6 + kMaxOutputs));
  long count =
      held ? ReadItems(x, root, record, static_cast<long>(items.size()), items.data()) : -1;
  if (count < 0 || !Decode(items.data(), count, desktop)) {
    *desktop = now;
    std::vector<long> encoded = Encode(now);
    XChangeProperty(x, root, record, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(encoded.data()),
                    static_cast<int>(encoded.size()));
  }
  if (free >= 0) {
    long holder[2] = {static_cast<long>(host), static_cast<long>(getpid())};
    XChangeProperty(x, root, slots[free], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(holder), 2);
    *holderAtom = slots[free];
  }
  XUngrabServer(x);
  XSync(x, False);
  return free >= 0;
}

// Main thread: gives up this instance's holder slot, and the record with it when no live holder
// is left.
void LeaveDesktop() {
  RestoreState& s = S();
  RestoreRecord& r = *s.record;
  if (!r.holding || !s.x) return;
  r.holding = 0;
  uint32_t host = HostId();
  ::Window root = r.root;
  XGrabServer(s.x);
  XDeleteProperty(s.x, root, r.holderAtom);
  bool held = false;
  for (int i = 0; i < kHolderSlots && !held; ++i) {
    std::string name = "_CRS_MODE_HOLDER_" + std::to_string(i);
    Atom slot = XInternAtom(s.x, name.c_str(), True);
    long holder[2];
    held = slot != None && ReadItems(s.x, root, slot, 2, holder) == 2 && HolderAlive(holder, host);
  }
  if (!held) XDeleteProperty(s.x, root, XInternAtom(s.x, kDesktopProperty, False));
  XUngrabServer(s.x);
  XSync(s.x, False);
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

// Every recorded CRTC's mode and size now, and the screen's, over the Xlib connection.
bool ReadNow(Now* now) {
  RestoreState& s = S();
  if (!s.record || !s.x) return false;
  const RestoreRecord& r = *s.record;
  ::Window root = r.root;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, root);
  if (!resources) return false;
  for (int i = 0; i < r.desktop.crtcs; ++i) {
    now->modes[i] = 0;
    now->widths[i] = now->heights[i] = 0;
    if (XRRCrtcInfo* c = XRRGetCrtcInfo(s.x, resources, r.desktop.crtc[i].crtc)) {
      now->modes[i] = static_cast<uint32_t>(c->mode);
      now->widths[i] = static_cast<int>(c->width);
      now->heights[i] = static_cast<int>(c->height);
      XRRFreeCrtcInfo(c);
    }
  }
  XRRFreeScreenResources(resources);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(s.x, root, &attributes)) return false;
  now->width = attributes.width;
  now->height = attributes.height;
  return true;
}

}  // namespace

bool OpenRawConnection(RawConnection* connection) {
  RestoreState& s = S();
  if (s.rawCount == kMaxRawConnections) return false;
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  int major = 0, firstEvent = 0, firstError = 0;
  XQueryExtension(x, "RANDR", &major, &firstEvent, &firstError);
  // Nothing goes over this connection through Xlib from now on, so the numbers are known.
  XSync(x, False);
  s.raw[s.rawCount++] = x;
  connection->fd = ConnectionNumber(x);
  connection->next = static_cast<unsigned>(XNextRequest(x));
  return true;
}

bool RecordDesktop() {
  RestoreState& s = S();
  BlockFatalSignals blocked;
  if (!s.x) s.x = XOpenDisplay(nullptr);
  if (s.side.fd < 0) {
    if (OpenRawConnection(&s.side))
      s.sideDisplay = s.raw[s.rawCount - 1];
    else
      s.side.fd = -1;
  }
  if (!s.record) {
    void* shared = mmap(nullptr, sizeof(RestoreRecord), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) s.record = static_cast<RestoreRecord*>(shared);
  }
  int major = 0, firstError = 0;
  if (!s.x || s.side.fd < 0 || !s.record ||
      !XQueryExtension(s.x, "RANDR", &major, &s.eventBase, &firstError)) {
    Trace("ChangeDisplaySettingsA", "no connection of its own with RandR: no restore at exit");
    return false;
  }
  s.owner = getpid();
  RestoreRecord& r = *s.record;
  if (r.holding) LeaveDesktop();
  r.armed = 0;
  r.ours = 0;
  r.length = 0;
  ::Window root = DefaultRootWindow(s.x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, root);
  if (!resources) {
    Trace("ChangeDisplaySettingsA", "RandR gives no screen resources: no restore at exit");
    return false;
  }
  ScreenConfig now;
  bool read = ReadConfig(s.x, root, resources, &now);
  r.configTimestamp = static_cast<uint32_t>(resources->configTimestamp);
  XRRFreeScreenResources(resources);
  if (!read) return false;
  r.major = major;
  r.root = static_cast<uint32_t>(root);
  Atom holder = None;
  if (!ShareDesktop(s.x, root, now, &r.desktop, &holder)) {
    Trace("ChangeDisplaySettingsA", "every one of the display's %d holder slots is taken",
          kHolderSlots);
    return false;
  }
  r.holderAtom = static_cast<uint32_t>(holder);
  r.holding = 1;
  for (int i = 0; i < kMaxCrtcs; ++i) r.ourMode[i] = 0;
  r.grantedModes = 0;
  if (r.desktop.crtcs != now.crtcs) r.desktop.crtcs = 0;  // another screen's record: none
  Wire wire{r.bytes, kMaxBytes};
  wire.PutConfig(major, r.root, r.configTimestamp, r.desktop);
  wire.GetInputFocus();
  if (wire.full || r.desktop.crtcs == 0) {
    Trace("ChangeDisplaySettingsA", "the desktop's RandR settings do not fit the record");
    LeaveDesktop();
    return false;
  }
  // The checks hear of every change to a CRTC (ModePump).
  XRRSelectInput(s.x, root, RRCrtcChangeNotifyMask | RRScreenChangeNotifyMask);
  r.requests = wire.requests;
  r.length = wire.length;
  return true;
}

void ArmRestore(int width, int height, int refresh) {
  RestoreState& s = S();
  if (!s.record || s.record->length == 0) return;
  // The modes of that size whose rate SDL rounds to the one granted: SDL puts one of them on.
  uint32_t granted[kMaxGranted];
  int count = 0;
  if (s.x) {
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, s.record->root)) {
      for (int i = 0; i < resources->nmode && count < kMaxGranted; ++i) {
        const XRRModeInfo& m = resources->modes[i];
        if (static_cast<int>(m.width) != width || static_cast<int>(m.height) != height) continue;
        double frame = static_cast<double>(m.hTotal) * m.vTotal;
        int rate = frame > 0 ? static_cast<int>(m.dotClock / frame + 0.5) : 0;
        if (refresh == 0 || rate == refresh) granted[count++] = static_cast<uint32_t>(m.id);
      }
      XRRFreeScreenResources(resources);
    }
  }
  BlockFatalSignals blocked;
  RestoreRecord& r = *s.record;
  for (int i = 0; i < count; ++i) r.granted[i] = granted[i];
  r.grantedModes = count;
  r.grantedWidth = width;
  r.grantedHeight = height;
  r.armed = 1;
}

bool RestoreArmed() {
  return S().record && S().record->armed;
}

void NoteModeTaken() {
  RestoreState& s = S();
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return;
  RestoreRecord& r = *s.record;
  BlockFatalSignals blocked;
  for (int i = 0; i < r.desktop.crtcs; ++i) {
    if (r.ourMode[i]) continue;
    if (IsOurs(r, i, now.modes[i], now.widths[i], now.heights[i])) {
      r.ourMode[i] = now.modes[i];
      r.ours = 1;
    }
  }
}

bool ModeStillOurs() {
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return false;
  RestoreRecord& r = *S().record;
  bool ours = RunsOurs(r, now);
  r.ours = ours ? 1 : 0;
  return ours;
}

bool OnlyTheScreenSizeIsOff() {
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return false;
  const RestoreRecord& r = *S().record;
  for (int i = 0; i < r.desktop.crtcs; ++i)
    if (now.modes[i] != r.desktop.crtc[i].mode) return false;
  return now.width != r.desktop.width || now.height != r.desktop.height;
}

void ModePump() {
  RestoreState& s = S();
  if (!s.x || !s.record || getpid() != s.owner) return;
  bool changed = false;
  while (XPending(s.x) > 0) {
    XEvent event;
    XNextEvent(s.x, &event);
    changed = true;
  }
  if (!RestoreArmed()) return;
  // SDL puts the mode on when the window is first shown, some time after the grant; RandR tells.
  bool known = false;
  for (int i = 0; i < s.record->desktop.crtcs; ++i) known = known || s.record->ourMode[i];
  if (!changed) return;
  if (!known) NoteModeTaken();
  ModeStillOurs();
}

void KeepUsersMode() {
  RestoreState& s = S();
  s.keeping = false;
  if (!s.x || !s.record) return;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, s.record->root);
  if (!resources) return;
  s.keeping = ReadConfig(s.x, s.record->root, resources, &s.kept);
  XRRFreeScreenResources(resources);
}

void PutUsersModeBack() {
  RestoreState& s = S();
  if (!s.keeping || !s.x) return;
  s.keeping = false;
  RestoreRecord& r = *s.record;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, r.root);
  if (!resources) return;
  ScreenConfig now;
  bool read = ReadConfig(s.x, r.root, resources, &now);
  uint32_t config = static_cast<uint32_t>(resources->configTimestamp);
  XRRFreeScreenResources(resources);
  if (!read || SameConfig(now, s.kept)) return;
  Trace("ChangeDisplaySettingsA", "the user's own mode goes back on after SDL's desktop mode");
  unsigned char bytes[kMaxBytes];
  Wire wire{bytes, sizeof bytes};
  wire.PutConfig(r.major, r.root, config, s.kept);
  wire.GetInputFocus();
  if (wire.full) return;
  BlockFatalSignals blocked;
  if (SendAll(s.side.fd, bytes, wire.length, NowMilliseconds() + 1000)) {
    s.side.next += static_cast<unsigned>(wire.requests);
    unsigned char reply[32];
    AwaitReply(s.side.fd, s.side.next - 1, reply, NowMilliseconds() + 1000);
  }
}

void Disarm() {
  if (S().record) S().record->armed = 0;
}

void AbandonRecord() {
  RestoreState& s = S();
  if (!s.record || getpid() != s.owner) return;
  BlockFatalSignals blocked;
  LeaveDesktop();
  s.record->armed = 0;
  s.record->length = 0;
  // No guardian shares the program's connections yet: they go, and their descriptors with them.
  for (int i = 0; i < s.rawCount; ++i) {
    if (s.raw[i] != s.sideDisplay) continue;
    XCloseDisplay(s.raw[i]);
    s.raw[i] = s.raw[--s.rawCount];
    s.side.fd = -1;
    s.sideDisplay = nullptr;
    break;
  }
  if (s.x) XCloseDisplay(s.x);
  s.x = nullptr;
}

void ReleaseDesktop() {
  RestoreState& s = S();
  if (!s.record || getpid() != s.owner) return;
  BlockFatalSignals blocked;
  LeaveDesktop();
}

void RestoreDesktop(bool checked) {
  RestoreState& s = S();
  if (!s.record || !s.record->armed || getpid() != s.owner) return;
  BlockFatalSignals blocked;  // a no-op inside a fatal signal's handler, which blocks them all
  Restore(&s.side, s.record, checked, kHandlerWaitMilliseconds);
}

void EndRestore() {
  RestoreState& s = S();
  if (!s.record || getpid() != s.owner) return;
  BlockFatalSignals blocked;
  if (s.record->armed) Restore(&s.side, s.record, true, kHandlerWaitMilliseconds);
  LeaveDesktopOn(&s.side, s.record);
}

void EndRestoreOn(RawConnection* connection) {
  RestoreState& s = S();
  if (!s.record) return;
  if (s.record->armed) Restore(connection, s.record, true, kGuardianWaitMilliseconds);
  LeaveDesktopOn(connection, s.record);
}

}  // namespace layer
