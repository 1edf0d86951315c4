// The desktop's display mode on X11 RandR, recorded before the layer first changes it, into the
// record shared with the guardian (x11_restore_record.h), with the restore's requests written out
// in advance (x11_wire.h). On Xlib and XRandR, main thread only.
//
// One desktop for every instance on a display: the first instance that changes the mode writes
// the desktop it found into the root window's _CRS_DESKTOP_MODE property, and every instance that
// changes the mode while one of them holds it takes the desktop from there. Each holder has a
// property of its own (_CRS_MODE_HOLDER_<n>: host and process id), taken away in one request by
// whichever of its endings comes; a record whose holders have all gone is stale, and the next
// instance records its own desktop instead. All of it happens under a server grab.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "display_modes/x11_restore_record.h"
#include "display_modes/x11_wire.h"
#include "process/layer.h"

namespace layer {
namespace {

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

}  // namespace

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

// Main thread: gives up this instance's holder slot, and the record with it when no live holder
// is left.
void LeaveDesktop() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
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

bool RecordDesktop() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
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

void AbandonRecord() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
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
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || getpid() != s.owner) return;
  BlockFatalSignals blocked;
  LeaveDesktop();
}

}  // namespace layer
