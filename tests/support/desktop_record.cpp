/*
 * Reads and writes the root-window properties through a connection separate from the program's,
 * and builds from RandR the item list that a record can be compared with. ReadItems and WriteItems
 * carry the property data for the record and the holder slots alike, as vectors of long. Apart
 * from HostId, which needs no display, the methods use the connection unchecked, so ok() must be
 * true before they are called.
 */
#include "support/desktop_record.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {
namespace {

// Holders() looks at slots 0 to 15 only; an entry written to slot 16 or above would not be listed.
const int kSlots = 16;

// A missing property, one that is not in 32-bit format and one without items all give an empty
// vector. At most the first 4096 items are read.
std::vector<long> ReadItems(Display* x, const char* name) {
  Atom property = XInternAtom(x, name, True);
  std::vector<long> items;
  if (property == None) return items;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), property, 0, 4096, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format-32 data as an array of long even where long has 64 bits, so count is
    // in items, not bytes.
    items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  }
  if (data) XFree(data);
  return items;
}

void WriteItems(Display* x, const char* name, const std::vector<long>& items) {
  Atom property = XInternAtom(x, name, False);
  XChangeProperty(x, DefaultRootWindow(x), property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
  // Waits until the server has handled the change, so that other connections see it once this
  // returns.
  XSync(x, False);
}

std::string SlotName(int slot) {
  return "_CRS_MODE_HOLDER_" + std::to_string(slot);
}

}  // namespace

DesktopRecord::DesktopRecord(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}

DesktopRecord::~DesktopRecord() {
  if (x_) XCloseDisplay(x_);
}

std::vector<long> DesktopRecord::Record() {
  return ReadItems(x_, "_CRS_DESKTOP_MODE");
}

// Five items for the screen, then six for each CRTC plus one per output: a single CRTC driving one
// output gives 5 + 6 + 1 = 12.
std::vector<long> DesktopRecord::ScreenNow() {
  ::Window root = DefaultRootWindow(x_);
  XWindowAttributes attributes;
  XGetWindowAttributes(x_, root, &attributes);
  int screen = DefaultScreen(x_);
  std::vector<long> v = {attributes.width, attributes.height, DisplayWidthMM(x_, screen),
                         DisplayHeightMM(x_, screen)};
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, root);
  if (!resources) return {};
  v.push_back(resources->ncrtc);
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(x_, resources, resources->crtcs[i]);
    v.push_back(static_cast<long>(resources->crtcs[i]));
    if (!info) {
      // Keeps the CRTC's place in the list, with an output count of 0 so that no output ids
      // follow.
      v.insert(v.end(), {0, 0, 0, RR_Rotate_0, 0});
      continue;
    }
    v.insert(v.end(), {static_cast<long>(info->mode), info->x, info->y, info->rotation,
                       info->noutput});
    for (int o = 0; o < info->noutput; ++o) v.push_back(static_cast<long>(info->outputs[o]));
    XRRFreeCrtcInfo(info);
  }
  XRRFreeScreenResources(resources);
  return v;
}

void DesktopRecord::WriteRecord(const std::vector<long>& items) {
  WriteItems(x_, "_CRS_DESKTOP_MODE", items);
}

std::vector<std::pair<int, std::vector<long>>> DesktopRecord::Holders() {
  std::vector<std::pair<int, std::vector<long>>> holders;
  for (int slot = 0; slot < kSlots; ++slot) {
    std::vector<long> items = ReadItems(x_, SlotName(slot).c_str());
    if (!items.empty()) holders.emplace_back(slot, items);
  }
  return holders;
}

void DesktopRecord::WriteHolder(int slot, const std::vector<long>& items) {
  WriteItems(x_, SlotName(slot).c_str(), items);
}

void DesktopRecord::DeleteHolder(int slot) {
  XDeleteProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, SlotName(slot).c_str(), False));
  XSync(x_, False);
}

std::vector<pid_t> DesktopRecord::HolderPids() {
  std::vector<pid_t> pids;
  // Only the low 32 bits are compared: a stored 0xFFFFFFFF can be read back as -1, while HostId()
  // gives 4294967295 with a 64-bit long.
  for (auto& [slot, items] : Holders())
    if (items.size() >= 2 && static_cast<uint32_t>(items[0]) == static_cast<uint32_t>(HostId()))
      pids.push_back(static_cast<pid_t>(items[1]));
  return pids;
}

long DesktopRecord::HostId() {
  // The zeroed last byte, never passed to gethostname, ends the string even when the name is cut
  // short.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  return static_cast<long>(hash);
}

unsigned long DesktopRecord::ModeId(const std::string& name) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
  if (!resources) return 0;
  unsigned long id = 0;
  // Without a break, the last of several modes with the same name wins.
  for (int i = 0; i < resources->nmode; ++i)
    if (resources->modes[i].name && name == resources->modes[i].name) id = resources->modes[i].id;
  XRRFreeScreenResources(resources);
  return id;
}

}  // namespace testing_support
