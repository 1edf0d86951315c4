// Waiting for something another process does, with a time limit.
#pragma once

#include <functional>

namespace testing_support {

// Polls `done` every 50 ms until it is true or `seconds` have passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, double seconds);

}  // namespace testing_support
