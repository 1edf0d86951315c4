// The desktop's display mode on X11 RandR, recorded before the layer first changes it, into the
// record shared with the guardian (x11_restore_record.h), with the restore's requests written out
// in advance (x11_wire.h). On Xlib and XRandR, main thread only.
//
// One desktop for every instance on a display: the first instance that changes the mode writes
// the desktop it found into the root window's _CRS_DESKTOP_MODE property, and every instance that
// changes the mode while one of them holds it takes the desktop from there. Each holder has a
// property of its own (_CRS_MODE_HOLDER_<n>: host and process id), taken away in one request by
// whichever of its endings comes; a record whose holders have all gone is stale, and the next
// instance records its own desktop instead. All of it happens under a server grab. The record's
// form on the root window, and its check against the screen, are x11_desktop_property.cpp's.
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
#include <vector>

#include "display_modes/x11_restore_record.h"
#include "display_modes/x11_wire.h"
#include "process/layer.h"

namespace layer {
namespace {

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
