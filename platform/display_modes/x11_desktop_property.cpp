// The display's one desktop record as it lies on the root window, on Xlib and XRandR: its
// _CRS_DESKTOP_MODE property encoded and decoded, the holder slots (_CRS_MODE_HOLDER_<n>) read,
// this host's id, and the screen's facts a record is checked against (Fits). What the record is
// for, and when it is written, taken and left, is x11_desktop_record.cpp's. Main thread only.
// Leaves out the server grab around each step (the callers take it) and every request an
// ending sends (x11_randr_restore.cpp).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "display_modes/x11_restore_record.h"
#include "process/layer.h"

namespace layer {
namespace {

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

}  // namespace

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

}  // namespace layer
