// Num Lock as the X server has it, read and set on a connection of the test's own.
#pragma once

#include <string>

struct _XDisplay;

namespace testing_support {

class NumLock {
 public:
  // On `display` (":N"; the current DISPLAY if empty). When the test ends Num Lock is off again.
  explicit NumLock(const std::string& display = "");
  ~NumLock();
  NumLock(const NumLock&) = delete;
  NumLock& operator=(const NumLock&) = delete;

  bool ok() const { return x_ && mask_; }  // connected, and the server has a Num Lock modifier
  bool On();                               // the modifier is locked
  // Locks or unlocks it as another client does (numlockx, say): no key event tells a window.
  // The server has done it when this returns.
  void Lock(bool on);

 private:
  _XDisplay* x_ = nullptr;
  unsigned mask_ = 0;
};

}  // namespace testing_support
