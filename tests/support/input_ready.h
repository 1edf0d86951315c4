// Waiting until a window can take real input, for every test that drives one with xdotool.
//
// A window takes the input meant for it once it is viewable (mapped, and so are its parents) and
// holds the keyboard focus, itself or a window inside it. Input sent before then goes to some
// other window, or nowhere. Input sent after it is queued on the program's connection until its
// loop reads it, so nothing more needs to be waited for.
#pragma once

#include <string>

namespace testing_support {

// Waits, at most `seconds`, until X window `window` (an id as xdotool prints it) on `display`
// (":N"; the current DISPLAY when empty) is viewable and holds the keyboard focus. With `focus`
// set it first asks the server to give the window the focus, as a window manager would on a
// click. False (and *why, when given, says what was missing) when the limit passed.
bool WaitForInput(const std::string& window, double seconds, bool focus = false,
                  const std::string& display = "", std::string* why = nullptr);

}  // namespace testing_support
