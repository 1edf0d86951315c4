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

std::string SlotName(int slot) {
  return "_CRS_MODE_HOLDER_" + std::to_string(slot);
}

// The holder entry in `slot`; false when there is none (or not one of ours).
bool ReadHolder(::Display* x, ::Window root, Atom slot, Holder* h) {
  long items[3] = {0, 0, 0};
  long count = slot == None ? -1 : ReadItems(x, root, slot, 3, items);
  if (count < 2) return false;
  *h = {static_cast<uint32_t>(items[0]), static_cast<pid_t>(items[1]),
        count >= 3 ? static_cast<uint32_t>(items[2]) : 0u};
  return true;
}

// What a screen has, to check a record against: its CRTCs, modes (with their sizes) and outputs,
// and the sizes it can take.
struct ScreenFacts {
  std::vector<uint32_t> crtcs, outputs;
  struct Mode {
    uint32_t id;
    int width, height;
  };
  std::vector<Mode> modes;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

ScreenFacts ReadFacts(::Display* x, ::Window root, XRRScreenResources* resources) {
  ScreenFacts f;
  for (int i = 0; i < resources->ncrtc; ++i) f.crtcs.push_back(static_cast<uint32_t>(resources->crtcs[i]));
  for (int i = 0; i < resources->noutput; ++i)
    f.outputs.push_back(static_cast<uint32_t>(resources->outputs[i]));
  for (int i = 0; i < resources->nmode; ++i)
    f.modes.push_back({static_cast<uint32_t>(resources->modes[i].id),
                       static_cast<int>(resources->modes[i].width),
                       static_cast<int>(resources->modes[i].height)});
  XRRGetScreenSizeRange(x, root, &f.minWidth, &f.minHeight, &f.maxWidth, &f.maxHeight);
  return f;
}

// Whether `c` is a desktop this screen can take: its CRTCs, each running a mode of the screen's
// (inside the screen, as rotated) on outputs of the screen's, at a size the screen takes. Another
// screen's record, or one that was tampered with, is not.
bool Fits(const ScreenConfig& c, const ScreenFacts& f) {
  auto has = [](const std::vector<uint32_t>& v, uint32_t id) {
    for (uint32_t x : v)
      if (x == id) return true;
    return false;
  };
  if (c.crtcs != static_cast<int>(f.crtcs.size() < kMaxCrtcs ? f.crtcs.size() : kMaxCrtcs))
    return false;
  if (c.width < f.minWidth || c.width > f.maxWidth || c.height < f.minHeight ||
      c.height > f.maxHeight || c.width <= 0 || c.height <= 0)
    return false;
  for (int i = 0; i < c.crtcs; ++i) {
    const CrtcConfig& k = c.crtc[i];
    if (k.crtc != f.crtcs[static_cast<size_t>(i)]) return false;
    if (k.mode == 0) continue;
    const ScreenFacts::Mode* mode = nullptr;
    for (const ScreenFacts::Mode& m : f.modes)
      if (m.id == k.mode) mode = &m;
    if (!mode || k.outputs < 1) return false;
    unsigned turn = k.rotation & 0xF;
    if (turn != RR_Rotate_0 && turn != RR_Rotate_90 && turn != RR_Rotate_180 &&
        turn != RR_Rotate_270)
      return false;
    bool sideways = turn == RR_Rotate_90 || turn == RR_Rotate_270;
    int width = sideways ? mode->height : mode->width, height = sideways ? mode->width : mode->height;
    if (k.x < 0 || k.y < 0 || k.x + width > c.width || k.y + height > c.height) return false;
    for (int o = 0; o < k.outputs; ++o)
      if (!has(f.outputs, k.output[o])) return false;
  }
  return true;
}

// The modes the recorded CRTCs of `c` run, as HolderAlive takes them.
void ModesOf(const ScreenConfig& c, uint32_t* modes) {
  for (int i = 0; i < c.crtcs; ++i) modes[i] = c.crtc[i].mode;
}

// The modes every CRTC of the screen runs now, through Xlib; the count.
int ModesNow(::Display* x, ::Window root, uint32_t* modes) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
  if (!resources) return 0;
  ScreenConfig now;
  int count = ReadConfig(x, root, resources, &now) ? now.crtcs : 0;
  XRRFreeScreenResources(resources);
  ModesOf(now, modes);
  return count;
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
// one and the record fits this screen, else records `now` as the desktop; and takes a holder
// slot. False when every slot is taken.
bool ShareDesktop(::Display* x, ::Window root, const ScreenConfig& now, const ScreenFacts& facts,
                  RestoreRecord* r) {
  uint32_t host = HostId();
  Atom record = XInternAtom(x, kDesktopProperty, False);
  Atom slots[kHolderSlots];
  for (int i = 0; i < kHolderSlots; ++i) slots[i] = XInternAtom(x, SlotName(i).c_str(), False);
  uint32_t modes[kMaxCrtcs];
  ModesOf(now, modes);
  XGrabServer(x);
  int free = -1;
  bool held = false;
  for (int i = 0; i < kHolderSlots; ++i) {
    Holder h;
    if (ReadHolder(x, root, slots[i], &h) && HolderAlive(h, host, modes, now.crtcs)) {
      held = true;
    } else {
      XDeleteProperty(x, root, slots[i]);  // a holder that ended without a word
      if (free < 0) free = i;
    }
  }
  std::vector<long> items(5 + kMaxCrtcs * (6 + kMaxOutputs));
  long count =
      held ? ReadItems(x, root, record, static_cast<long>(items.size()), items.data()) : -1;
  faults::PauseInSharedRecord();
  bool whole = count >= 0 && Decode(items.data(), count, &r->desktop);
  if (whole && !Fits(r->desktop, facts))
    Trace("ChangeDisplaySettingsA",
          "the display's desktop record does not fit this screen: the desktop is recorded anew");
  if (!whole || !Fits(r->desktop, facts)) {
    r->desktop = now;
    std::vector<long> encoded = Encode(now);
    XChangeProperty(x, root, record, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(encoded.data()),
                    static_cast<int>(encoded.size()));
  }
  if (free >= 0) {
    long holder[3] = {static_cast<long>(host), static_cast<long>(getpid()), 0};
    XChangeProperty(x, root, slots[free], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(holder), 3);
    r->holderAtom = static_cast<uint32_t>(slots[free]);
  }
  r->host = host;
  for (int i = 0; i < kHolderSlots; ++i) r->slotAtoms[i] = static_cast<uint32_t>(slots[i]);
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
  uint32_t modes[kMaxCrtcs];
  int crtcs = ModesNow(s.x, root, modes);
  bool held = false;
  for (int i = 0; i < kHolderSlots && !held; ++i) {
    Atom slot = XInternAtom(s.x, SlotName(i).c_str(), True);
    Holder h;
    held = ReadHolder(s.x, root, slot, &h) && HolderAlive(h, host, modes, crtcs);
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
  ScreenFacts facts = ReadFacts(s.x, root, resources);
  r.configTimestamp = static_cast<uint32_t>(resources->configTimestamp);
  XRRFreeScreenResources(resources);
  if (!read) return false;
  r.major = major;
  r.root = static_cast<uint32_t>(root);
  if (!ShareDesktop(s.x, root, now, facts, &r)) {
    Trace("ChangeDisplaySettingsA", "every one of the display's %d holder slots is taken",
          kHolderSlots);
    return false;
  }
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

void WriteHolderMode() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || !s.x || !s.record->holding || getpid() != s.owner) return;
  const RestoreRecord& r = *s.record;
  long holder[3] = {static_cast<long>(r.host), static_cast<long>(getpid()), 0};
  for (int i = 0; i < r.desktop.crtcs && !holder[2]; ++i) holder[2] = static_cast<long>(r.ourMode[i]);
  XChangeProperty(s.x, r.root, r.holderAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(holder), 3);
  XFlush(s.x);
}

bool AnotherHolderHasOurMode() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || !s.x) return false;
  const RestoreRecord& r = *s.record;
  uint32_t modes[kMaxCrtcs];
  int crtcs = ModesNow(s.x, r.root, modes);
  for (int i = 0; i < kHolderSlots; ++i) {
    Holder h;
    if (!r.slotAtoms[i] || r.slotAtoms[i] == r.holderAtom ||
        !ReadHolder(s.x, r.root, r.slotAtoms[i], &h))
      continue;
    bool ours = false;
    for (int k = 0; k < r.desktop.crtcs; ++k) ours = ours || (h.mode && h.mode == r.ourMode[k]);
    if (ours && HolderAlive(h, r.host, modes, crtcs)) return true;
  }
  return false;
}

void RepairDesktop(const char* call) {
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return;
  ::Window root = DefaultRootWindow(x);
  Atom record = XInternAtom(x, kDesktopProperty, True);
  std::vector<long> items(5 + kMaxCrtcs * (6 + kMaxOutputs));
  int major = 0, event = 0, error = 0;
  if (record == None || !XQueryExtension(x, "RANDR", &major, &event, &error) ||
      ReadItems(x, root, record, 1, items.data()) < 1) {
    XCloseDisplay(x);
    return;
  }
  uint32_t host = HostId();
  XGrabServer(x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
  ScreenConfig now{};
  ScreenFacts facts;
  bool read = resources && ReadConfig(x, root, resources, &now);
  if (resources) facts = ReadFacts(x, root, resources);
  uint32_t modes[kMaxCrtcs];
  ModesOf(now, modes);
  bool held = false, leftOn = false;
  for (int i = 0; read && i < kHolderSlots; ++i) {
    Atom slot = XInternAtom(x, SlotName(i).c_str(), True);
    Holder h;
    if (!ReadHolder(x, root, slot, &h)) continue;
    if (HolderAlive(h, host, modes, now.crtcs)) {
      held = true;
      continue;
    }
    // A process of this host that ended with its mode on and nothing put back: its mode is left.
    for (int k = 0; k < now.crtcs; ++k) leftOn = leftOn || (h.host == host && h.mode && modes[k] == h.mode);
    XDeleteProperty(x, root, slot);
  }
  if (read && !held) {
    long count = ReadItems(x, root, record, static_cast<long>(items.size()), items.data());
    ScreenConfig desktop;
    if (leftOn && count > 0 && Decode(items.data(), count, &desktop) && Fits(desktop, facts)) {
      Trace(call, "an instance that has ended left its mode on: its desktop goes back on");
      for (int i = 0; i < now.crtcs; ++i)
        XRRSetCrtcConfig(x, resources, now.crtc[i].crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                         nullptr, 0);
      XRRSetScreenSize(x, root, desktop.width, desktop.height, desktop.widthMM, desktop.heightMM);
      for (int i = 0; i < desktop.crtcs; ++i) {
        const CrtcConfig& k = desktop.crtc[i];
        if (!k.mode) continue;
        RROutput outputs[kMaxOutputs];
        for (int o = 0; o < k.outputs; ++o) outputs[o] = k.output[o];
        XRRSetCrtcConfig(x, resources, k.crtc, CurrentTime, k.x, k.y, k.mode,
                         static_cast<Rotation>(k.rotation), outputs, k.outputs);
      }
    }
    XDeleteProperty(x, root, record);  // no live holder: the record is stale
  }
  if (resources) XRRFreeScreenResources(resources);
  XUngrabServer(x);
  XSync(x, False);
  XCloseDisplay(x);
}

}  // namespace layer
