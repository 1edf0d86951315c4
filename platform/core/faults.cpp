// Fault injection for the layer's fallible calls (test-only control, see faults.h).
#include "core/faults.h"

#include "core/layer.h"
#include "core/trace.h"

namespace faults {

// Keeps a countdown per layer function in the shared state record: FailNext sets it, and
// ShouldFail, asked on each call, counts it down and picks the call that fails. Call indexes both
// this table and the countdowns, so the names must stay in the enum's order.
const char* const kCallNames[CallCount] = {"RegisterClassA",
                                           "UnregisterClassA",
                                           "CreateWindowExA",
                                           "DestroyWindow",
                                           "GetDC",
                                           "ReleaseDC",
                                           "ChoosePixelFormat",
                                           "SetPixelFormat",
                                           "wglCreateContext",
                                           "wglMakeCurrent",
                                           "wglDeleteContext",
                                           "ChangeDisplaySettingsA",
                                           "SwapBuffers"};

const char* CallName(Call call) {
  return call >= 0 && call < CallCount ? kCallNames[call] : "?";
}

// Arming the same function again replaces its countdown; other functions' countdowns run on
// independently.
void FailNext(Call call, int nth) {
  layer::LayerState::Faults& f = layer::State().faults;
  f.countdown[call] = nth;
  f.armed = true;
}

void Clear() {
  layer::LayerState::Faults& f = layer::State().faults;
  for (int& c : f.countdown) c = 0;
  f.armed = false;
}

bool Armed() {
  return layer::State().faults.armed;
}

bool ShouldFail(Call call) {
  layer::LayerState::Faults& f = layer::State().faults;
  // A zero countdown must stop here: decremented to -1, it would count as pending below.
  if (!f.armed || f.countdown[call] == 0) return false;
  // With nth = 3 the countdown goes 2, 1, 0: two calls pass, the third fails, later ones pass
  // again.
  if (--f.countdown[call] != 0) return false;
  bool any = false;
  for (int c : f.countdown) any = any || c != 0;
  // The flag stays set while another function still has a countdown running.
  f.armed = any;
  layer::Trace(CallName(call), "a fault injected by a test");
  return true;
}

}  // namespace faults
