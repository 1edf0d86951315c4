// Fault injection for the layer's fallible calls (test-only control, see faults.h).
#include "core/faults.h"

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

namespace {

// What is armed: core's own, in this file (core/ includes nothing of the folders above it, where
// the layer's state record is assembled).
struct Countdowns {
  bool armed = false;  // a fault is pending
  int countdown[CallCount] = {};
};

Countdowns& Pending() {
  static Countdowns pending;  // trivially destroyed: usable in exit handlers too
  return pending;
}

}  // namespace

const char* CallName(Call call) {
  return call >= 0 && call < CallCount ? kCallNames[call] : "?";
}

void FailNext(Call call, int nth) {
  Countdowns& f = Pending();
  f.countdown[call] = nth;
  f.armed = true;
}

void Clear() {
  Countdowns& f = Pending();
  for (int& c : f.countdown) c = 0;
  f.armed = false;
}

bool Armed() {
  return Pending().armed;
}

bool ShouldFail(Call call) {
  Countdowns& f = Pending();
  if (!f.armed || f.countdown[call] == 0) return false;
  if (--f.countdown[call] != 0) return false;
  bool any = false;
  for (int c : f.countdown) any = any || c != 0;
  f.armed = any;
  layer::Trace(CallName(call), "a fault injected by a test");
  return true;
}

namespace {
void (*sharedRecordPause)() = nullptr;
}  // namespace

void SetSharedRecordPause(void (*pause)()) {
  sharedRecordPause = pause;
}

void PauseInSharedRecord() {
  if (sharedRecordPause) sharedRecordPause();
}

}  // namespace faults
