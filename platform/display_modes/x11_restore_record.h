// The record of the desktop's display mode and of the restore's requests, shared with the
// guardian, and the seams between the restore's files: x11_desktop_record.cpp (recording, the
// display's one desktop record), x11_desktop_property.cpp (that record's form on the root window,
// checked against the screen), x11_randr_restore.cpp (the restore, async-signal-safe) and
// x11_randr_checks.cpp (the main thread's checks of the mode). Only those files include it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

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
  uint32_t host;        // this host's id in a holder entry (HostId)
  uint32_t slotAtoms[kHolderSlots];  // every holder property of the display, this one's included
  ScreenConfig desktop;
  uint32_t ourMode[kMaxCrtcs];    // the mode each CRTC ran once the layer's was on (0: none)
  uint32_t granted[kMaxGranted];  // before that: the display's modes that SDL may put on
  int grantedModes;
  int grantedWidth, grantedHeight;  // the size of the mode granted
  int requests;                     // in `bytes`; the last one has the reply that ends the wait
  size_t length;
  unsigned char bytes[kMaxBytes];  // the restore's requests
};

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

// Every recorded CRTC's mode and size at one moment, and the screen's size where it was read.
// A CRTC that could not be read has mode 0, which is never the layer's.
struct Now {
  uint32_t modes[kMaxCrtcs];
  int widths[kMaxCrtcs], heights[kMaxCrtcs];
  int width = 0, height = 0;
};

// Whether a CRTC running `mode` at `width` x `height` runs the layer's mode: the very mode it
// put on where that is known, else another mode than the desktop's, of the granted size.
bool IsOurs(const RestoreRecord& r, int i, uint32_t mode, int width, int height);

// Whether the layer's mode is on in `now`: a recorded CRTC runs it. The one answer to "is the
// layer's mode still on", for the endings (`now` asked over a raw connection, AskNow) and for the
// main thread (read through Xlib, ReadNow) alike. Async-signal-safe.
bool RunsOurs(const RestoreRecord& r, const Now& now);

// One holder entry, _CRS_MODE_HOLDER_<n>: its host, its process, and the mode it has on once SDL
// put it on (0 until then), as 32-bit items in that order.
struct Holder {
  uint32_t host;
  pid_t pid;
  uint32_t mode;
};
// Whether process `pid` of this host runs: one of another user's too (kill says EPERM), a zombie
// not. Async-signal-safe.
bool ProcessRuns(pid_t pid);
// Whether a holder lives, as far as this host can check: a process of this host while it runs;
// one of another host while one of the `crtcs` modes in `modes` (what the CRTCs run now) is the
// mode it wrote down. Async-signal-safe.
bool HolderAlive(const Holder& h, uint32_t host, const uint32_t* modes, int crtcs);

// The screen's settings as `x` reports them now; false when they cannot be read.
bool ReadConfig(::Display* x, ::Window root, XRRScreenResources* resources, ScreenConfig* c);

// The display's one desktop record and its holder slots on the root window
// (x11_desktop_property.cpp), main thread only.
constexpr char kDesktopProperty[] = "_CRS_DESKTOP_MODE";
// This host's id in a holder entry: its name hashed.
uint32_t HostId();
// Up to `most` 32-bit items of a root property; the count read, -1 when there is none.
long ReadItems(::Display* x, ::Window root, Atom property, long most, long* items);
// The name of holder slot `slot`, _CRS_MODE_HOLDER_<slot>.
std::string SlotName(int slot);
// The holder entry in `slot`; false when there is none (or not one of ours).
bool ReadHolder(::Display* x, ::Window root, Atom slot, Holder* h);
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

ScreenFacts ReadFacts(::Display* x, ::Window root, XRRScreenResources* resources);
// Whether `c` is a desktop this screen can take (another screen's record, or one that was
// tampered with, is not).
bool Fits(const ScreenConfig& c, const ScreenFacts& f);
// The modes the recorded CRTCs of `c` run, as HolderAlive takes them.
void ModesOf(const ScreenConfig& c, uint32_t* modes);
// The modes every CRTC of the screen runs now, through Xlib; the count.
int ModesNow(::Display* x, ::Window root, uint32_t* modes);
// The record in the property's 32-bit items, and back; Decode is false when the items end early
// or a count is out of bounds.
std::vector<long> Encode(const ScreenConfig& c);
bool Decode(const long* v, long count, ScreenConfig* c);

// Main thread: gives up this instance's holder slot, and the record with it when no live holder
// is left.
void LeaveDesktop();

// An ending's part of the same, on its raw connection: the slot's deletion, waited for until the
// ending's `deadline` (NowMilliseconds' clock) at most.
void LeaveDesktopOn(RawConnection* c, RestoreRecord* r, long long deadline);

}  // namespace layer
