// Fault injection for the layer's fallible calls (test-only control, see faults.h).
#include "core/faults.h"

#include "core/trace.h"

namespace faults {

bool armed = false;
static int countdown[CallCount];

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
  layer::Trace(CallName(call), "a fault injected by a test");
  return true;
}

}  // namespace faults
