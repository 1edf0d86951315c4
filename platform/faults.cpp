// Fault injection for the layer's fallible calls (test-only control, see faults.h).
#include "faults.h"

namespace faults {

bool armed = false;
static int countdown[CallCount];

void FailNext(Call call, int nth) {
  countdown[call] = nth;
  armed = true;
}

void Clear() {
  for (int& c : countdown) c = 0;
  armed = false;
}

bool ShouldFailSlow(Call call) {
  if (countdown[call] == 0) return false;
  if (--countdown[call] != 0) return false;
  bool any = false;
  for (int c : countdown) any = any || c != 0;
  armed = any;
  return true;
}

}  // namespace faults
