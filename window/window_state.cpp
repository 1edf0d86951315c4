/*
 * Gives the header's extern record its storage, starting from the member defaults there.
 */
#include "window/window_state.h"

WindowStateRecord WindowState;
