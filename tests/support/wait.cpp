/*
 * Polls a condition against a steady clock, which changes to the system time cannot move.
 */
#include "support/wait.h"

#include <chrono>
#include <thread>

namespace testing_support {

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Catches a success during the last sleep; with 0 seconds this is the only call.
  return done();
}

}  // namespace testing_support
