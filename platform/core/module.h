// The program's module as the layer knows it (module.cpp).
#pragma once

#include "win32.h"

namespace layer {

// True for a handle of a module the layer knows: the program's own, which GetModuleHandleA(NULL)
// gives and WinMain receives. The layer takes a null handle for the program's module too.
bool IsModule(HMODULE module);

// The icon group of that name or number in the program's module, else null: its resource entry,
// which LoadIconA hands out as the icon. Defined with the module's resources
// (dialogs/resources.cpp), which read the executable's compiled resource files.
const void* FindModuleIcon(HMODULE module, LPCSTR name);

}  // namespace layer
