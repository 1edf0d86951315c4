/*
 * Reads and sets the Num Lock modifier through XKB on a separate X connection, which lasts as long
 * as the object.
 */
#include "support/num_lock.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

namespace testing_support {

NumLock::NumLock(const std::string& display)
    : x_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
  // Which modifier bit carries Num Lock depends on the keymap, so the server is asked; 0 makes
  // ok() false.
  if (x_) mask_ = XkbKeysymToModifiers(x_, XK_Num_Lock);
}

NumLock::~NumLock() {
  if (ok() && On()) Lock(false);
  if (x_) XCloseDisplay(x_);
}

bool NumLock::On() {
  XkbStateRec state;
  return ok() && XkbGetState(x_, XkbUseCoreKbd, &state) == Success &&
         (state.locked_mods & mask_) != 0;
}

void NumLock::Lock(bool on) {
  if (!ok()) return;
  XkbLockModifiers(x_, XkbUseCoreKbd, mask_, on ? mask_ : 0);
  XSync(x_, False);
}

}  // namespace testing_support
