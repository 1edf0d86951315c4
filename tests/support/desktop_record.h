// The display's shared desktop record and its holders, as the tests see them on the root window
// from a connection of their own: _CRS_DESKTOP_MODE (the desktop in 32-bit items) and
// _CRS_MODE_HOLDER_<n> (each holder's host and process id, and what else it writes).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testing_support {

class DesktopRecord {
 public:
  explicit DesktopRecord(const std::string& display);
  ~DesktopRecord();
  DesktopRecord(const DesktopRecord&) = delete;
  DesktopRecord& operator=(const DesktopRecord&) = delete;
  bool ok() const { return x_ != nullptr; }

  // The record's items; empty when there is none.
  std::vector<long> Record();
  // The record the layer writes for what the screen runs now (its size, millimetres, and every
  // CRTC's mode, position, rotation and outputs).
  std::vector<long> ScreenNow();
  void WriteRecord(const std::vector<long>& items);
  // Every holder slot's items, by slot number; a slot without a holder is left out.
  std::vector<std::pair<int, std::vector<long>>> Holders();
  void WriteHolder(int slot, const std::vector<long>& items);
  void DeleteHolder(int slot);
  // The process ids of the holders of this host.
  std::vector<pid_t> HolderPids();
  // This host's id in a holder entry (as the layer computes it from the host name).
  static long HostId();
  // The id of the mode named `name` ("800x600_75_test"), 0 when the screen has none.
  unsigned long ModeId(const std::string& name);

 private:
  Display* x_;
};

}  // namespace testing_support
