// Num Lock as X's key events have it, on Xlib and XKB: the X key event that SDL's next key event
// is made from comes first (as a window-system event), and its modifier state says whether Num
// Lock is on, which SDL's own record of it can miss (a lock changed while another window had the
// focus). sdl_events.cpp reads the answer for the keypad. Other window systems keep SDL's record.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "process/layer.h"

namespace layer {

void NoteNumLock(const XEvent& x) {
  if (x.type != KeyPress && x.type != KeyRelease) return;
  InputPart& input = State().input;
  if (input.numLockDisplay != x.xkey.display) {
    input.numLockDisplay = x.xkey.display;
    input.numLockMask = XkbKeysymToModifiers(x.xkey.display, XK_Num_Lock);
  }
  input.numLock = input.numLockMask && (x.xkey.state & input.numLockMask) ? 1 : 0;
}

}  // namespace layer
