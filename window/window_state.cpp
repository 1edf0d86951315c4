// The one WindowState of the process.
#include "window/window_state.h"

WindowStateRecord WindowState;
