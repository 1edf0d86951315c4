// Test-only fault injection: make the n-th next call of a named layer function fail with the
// failure result Windows gives, and say so through the trace. Nothing in a user's run arms it; an
// unarmed check is a call, one load and a branch. What is armed is core's own, kept in faults.cpp.
#pragma once

namespace faults {

enum Call {
  RegisterClassA_,
  UnregisterClassA_,
  CreateWindowExA_,
  DestroyWindow_,
  GetDC_,
  ReleaseDC_,
  ChoosePixelFormat_,
  SetPixelFormat_,
  wglCreateContext_,
  wglMakeCurrent_,
  wglDeleteContext_,
  ChangeDisplaySettingsA_,
  SwapBuffers_,
  CallCount
};

// The call after (nth - 1) further successful calls of `call` fails once.
void FailNext(Call call, int nth = 1);
// The layer function's name, as the trace prints it.
const char* CallName(Call call);
// Disarm every pending fault.
void Clear();

// True while a fault is pending.
bool Armed();
// True when this call of `call` is to fail. Used at the top of each layer function Call names (the
// calls whose failure paths the program's window set-up and shutdown take), and nowhere else.
bool ShouldFail(Call call);

// A race made on purpose: `pause` runs inside every later grant's one step on the display's shared
// desktop record, under the server's grab, after the record and its holders are read and before
// anything is written (null: none). PauseInSharedRecord is where the layer calls it.
void SetSharedRecordPause(void (*pause)());
void PauseInSharedRecord();

}  // namespace faults
