// The main thread's checks of the display mode on X11 RandR, through Xlib: which modes count as
// the layer's once one is granted, whether the layer's mode is still on (as RandR's events say at
// every pump), and the user's own settings kept around SDL leaving fullscreen. On Xlib and XRandR.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstdint>

#include "display_modes/x11_restore_record.h"
#include "display_modes/x11_wire.h"
#include "process/layer.h"

namespace layer {
namespace {

// Compares the CRTCs position by position, so two configurations match only if they list the same
// CRTCs in the same order.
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

// Every recorded CRTC's mode and size now, and the screen's, over the Xlib connection.
bool ReadNow(Now* now) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.record || !s.x) return false;
  const RestoreRecord& r = *s.record;
  ::Window root = r.root;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, root);
  if (!resources) return false;
  for (int i = 0; i < r.desktop.crtcs; ++i) {
    // Zeroed before the query, so a CRTC that cannot be read reports mode 0 and not what an
    // earlier read left there.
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

// Asks the server first and writes the record afterwards, so the fatal signals are blocked only
// for the few assignments and not for a round trip.
void ArmRestore(int width, int height, int refresh) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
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
        // The pixel clock over the pixels in a whole frame, blanking included, rounded to the
        // nearest hertz: 148351648 / (2200 * 1125) is 59.94, plus 0.5 and truncated gives 60.
        int rate = frame > 0 ? static_cast<int>(m.dotClock / frame + 0.5) : 0;
        // A refresh of 0 accepts every rate at this size.
        if (refresh == 0 || rate == refresh) granted[count++] = static_cast<uint32_t>(m.id);
      }
      XRRFreeScreenResources(resources);
    }
  }
  BlockFatalSignals blocked;
  RestoreRecord& r = *s.record;
  for (int i = 0; i < count; ++i) r.granted[i] = granted[i];
  // With a count of 0, IsOurs falls back to comparing the granted size.
  r.grantedModes = count;
  r.grantedWidth = width;
  r.grantedHeight = height;
  // Set last, once the values that IsOurs reads are in place.
  r.armed = 1;
}

void NoteModeTaken() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return;
  RestoreRecord& r = *s.record;
  bool noted = false;
  {
    BlockFatalSignals blocked;
    for (int i = 0; i < r.desktop.crtcs; ++i) {
      // The first mode noted for a CRTC stays: from then on IsOurs accepts that mode alone, so a
      // later change to another mode no longer counts as the layer's.
      if (r.ourMode[i]) continue;
      if (IsOurs(r, i, now.modes[i], now.widths[i], now.heights[i])) {
        r.ourMode[i] = now.modes[i];
        r.ours = 1;
        noted = true;
      }
    }
  }
  if (noted) WriteHolderMode();
}

bool ModeStillOurs() {
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return false;
  RestoreRecord& r = *State().displayModes.restore.record;
  bool ours = RunsOurs(r, now);
  // Restore relies on this when the server does not answer in time. A failed read returns earlier
  // and leaves the last known value.
  r.ours = ours ? 1 : 0;
  return ours;
}

// With a desktop of 1920x1080 and those sizes passed in, a CRTC in a different 1920x1080 mode
// gives true and one in a 1280x720 mode gives false. If every CRTC runs its recorded mode, the
// screen's size decides.
bool SdlsDesktopIsOff(int width, int height) {
  Now now;
  if (!RestoreArmed() || !ReadNow(&now)) return false;
  const RestoreRecord& r = *State().displayModes.restore.record;
  bool desktopModes = true, sdls = false;
  for (int i = 0; i < r.desktop.crtcs; ++i) {
    if (now.modes[i] == r.desktop.crtc[i].mode) continue;
    desktopModes = false;
    sdls = sdls || (now.widths[i] == width && now.heights[i] == height);
  }
  if (!desktopModes) return sdls;
  return now.width != r.desktop.width || now.height != r.desktop.height;
}

bool ModeLastSeenOurs() {
  if (!RestoreArmed()) return false;
  const RestoreRecord& r = *State().displayModes.restore.record;
  bool known = false;
  for (int i = 0; i < r.desktop.crtcs; ++i) known = known || r.ourMode[i];
  // While no mode has been noted, a zero in ours only means not seen yet, so the answer is true.
  return r.ours || !known;
}

void ModePump() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  // A forked child shares the connection's socket, and reading there would take events meant for
  // the owner.
  if (!s.x || !s.record || getpid() != s.owner) return;
  bool changed = false;
  // What the events say is not looked at: any of them is just the cue to read the CRTCs again, and
  // without one the pump costs no round trip.
  while (XPending(s.x) > 0) {
    XEvent event;
    XNextEvent(s.x, &event);
    changed = true;
  }
  if (!RestoreArmed()) return;
  // SDL puts the mode on when the window is first shown, some time after it was granted; RandR
  // tells.
  bool known = false;
  for (int i = 0; i < s.record->desktop.crtcs; ++i) known = known || s.record->ourMode[i];
  if (!changed) return;
  if (!known) NoteModeTaken();
  // Called for its update of ours; the result is not needed here.
  ModeStillOurs();
}

void KeepUsersMode() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  // Cleared first, so that after a failed read PutUsersModeBack does nothing.
  s.keeping = false;
  if (!s.x || !s.record) return;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, s.record->root);
  if (!resources) return;
  s.keeping = ReadConfig(s.x, s.record->root, resources, &s.kept);
  XRRFreeScreenResources(resources);
}

void PutUsersModeBack() {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (!s.keeping || !s.x) return;
  // One attempt for each KeepUsersMode, whatever happens below.
  s.keeping = false;
  RestoreRecord& r = *s.record;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(s.x, r.root);
  if (!resources) return;
  ScreenConfig now;
  bool read = ReadConfig(s.x, r.root, resources, &now);
  // Read afresh, because RandR refuses a CRTC change that carries an outdated configuration time.
  uint32_t config = static_cast<uint32_t>(resources->configTimestamp);
  XRRFreeScreenResources(resources);
  if (!read || SameConfig(now, s.kept)) return;
  Trace("ChangeDisplaySettingsA", "the user's own mode goes back on after SDL's desktop mode");
  unsigned char bytes[kMaxBytes];
  Wire wire{bytes, sizeof bytes};
  wire.PutConfig(r.major, r.root, config, s.kept);
  wire.GetInputFocus();
  // Requests cut short would leave the server misreading everything that follows, so nothing is
  // sent.
  if (wire.full) return;
  BlockFatalSignals blocked;
  if (SendAll(s.side.fd, bytes, wire.length, NowMilliseconds() + 1000)) {
    // Keeps the count in step with the server's numbering. Two lit CRTCs take two requests to go
    // off, one for the size, two to go on and one for the focus: from 10, next becomes 16 and the
    // reply awaited is 15.
    s.side.next += static_cast<unsigned>(wire.requests);
    unsigned char reply[32];
    AwaitReply(s.side.fd, s.side.next - 1, reply, NowMilliseconds() + 1000);
  }
}

}  // namespace layer
