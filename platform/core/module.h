// The program's module as the layer knows it (module.cpp).
#pragma once

#include "win32.h"

namespace layer {

// True for a handle of a module the layer knows: the program's own, which GetModuleHandleA(NULL)
// gives and WinMain receives. The layer takes a null handle for the program's module too.
bool IsModule(HMODULE module);

}  // namespace layer
