// The process entry: main() hands control to the program's WinMain, then tears the layer down.
// On SDL2. The command line is passed on as one string; the show command is SW_SHOWDEFAULT.
// Standard descriptors the process was started without are opened on /dev/null first.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "layer.h"

namespace {

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null, before any library
// opens a file or a connection: a display connection would otherwise become the standard error,
// and whatever a library prints there would go into the X protocol stream.
void OpenClosedStandardDescriptors(int, char**, char**) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);  // the lowest free descriptor: this one
    if (opened > fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Run from the executable's pre-initialisers, which come before every shared library's own.
__attribute__((section(".preinit_array"), used)) void (*const kOpenClosedStandardDescriptors)(
    int, char**, char**) = OpenClosedStandardDescriptors;

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  layer::Shutdown();
  SDL_Quit();
  return result;
}
