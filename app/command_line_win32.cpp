// The command line of the Windows build: a GUI program, which has standard handles only when its
// starter gave it some (a redirection, or Wine started from a terminal), else borrows the
// console of the process that started it, else answers in a message box.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"

namespace {

const char kName[] = CRS_PROGRAM_NAME;

const char kHelp[] =
    "Usage: " CRS_PROGRAM_NAME
    " [--help | --version]\n"
    "\n"
    "Asks for a resolution, a colour depth and fullscreen in a dialog, then draws ten control\n"
    "points and the red Catmull-Rom spline through them in an OpenGL window.\n"
    "\n"
    "Keys: Left/Right and Up/Down move the selected point, 0-9 select a point, Escape quits.\n"
    "In the dialog: Tab moves the focus, Space ticks, Enter presses, Escape is Cancel.\n"
    "\n"
    "The log, log.html, is written into the current folder at every start; where that folder\n"
    "takes no file, into %LOCALAPPDATA%\\" CRS_PROGRAM_NAME "\\log.html.\n"
    "\n"
    "Exit status: 0 after a normal end (also Cancel), 1 when the program could not start,\n"
    "2 for a wrong argument.\n";

bool Usable(HANDLE handle) {
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The handle to answer on: the standard one, else the starter's console, else none.
HANDLE Target(DWORD standard) {
  HANDLE handle = GetStdHandle(standard);
  if (Usable(handle)) return handle;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
    return nullptr;  // ERROR_ACCESS_DENIED: attached already
  handle = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Writes the text as a text-mode file takes it (CR LF line ends), or shows it in a message box
// when there is nowhere to write. False when it could not be written.
bool Answer(DWORD standard, const std::string& text, UINT icon) {
  HANDLE target = Target(standard);
  if (!target) return MessageBoxA(nullptr, text.c_str(), kName, MB_OK | icon) != 0;
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  size_t done = 0;
  while (done < lines.size()) {
    DWORD n = 0;
    if (!WriteFile(target, lines.data() + done, static_cast<DWORD>(lines.size() - done), &n,
                   nullptr) ||
        n == 0)
      return false;
    done += n;
  }
  return true;
}

}  // namespace

int AnswerCommandLine(int argc, char** argv) {
  if (argc < 2 || !argv) return -1;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    return Answer(STD_OUTPUT_HANDLE, kHelp, MB_ICONINFORMATION) ? 0 : 1;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return Answer(STD_OUTPUT_HANDLE, std::string(kName) + " " CRS_PROGRAM_VERSION "\n",
                  MB_ICONINFORMATION)
               ? 0
               : 1;
  const char* wrong = argv[1];
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
      wrong = argv[i];
      break;
    }
  }
  Answer(STD_ERROR_HANDLE,
         std::string(kName) + ": unknown argument \"" + wrong + "\" (try --help)\n",
         MB_ICONERROR);
  return 2;
}
