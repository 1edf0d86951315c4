// The Windows backend's one seam for the tests (tests/windows/log_file_checks.cpp): the call that
// writes a file, WriteFile unless a test puts its own in its place (one that takes less than it
// is given, as a write may come back short).
#pragma once

#include <windows.h>

namespace log_io {

using WriteFileCall = BOOL(WINAPI*)(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                    LPOVERLAPPED at);
extern WriteFileCall writeFileCall;

}  // namespace log_io
