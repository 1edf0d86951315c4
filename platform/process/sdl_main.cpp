// The process entry: main() answers --help and --version itself, refuses any other argument, and
// otherwise hands control to the program's WinMain, then tears the layer down. On SDL2. The show
// command is SW_SHOWDEFAULT. Standard descriptors the process was started without are opened on
// /dev/null first.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "process/layer.h"

namespace {

// Whether the standard output was closed at start (then /dev/null, which takes anything).
bool stdoutClosed = false;

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null, before any library
// opens a file or a connection: a display connection would otherwise become the standard error,
// and whatever a library prints there would go into the X protocol stream.
void OpenClosedStandardDescriptors(int, char**, char**) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdoutClosed = true;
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
    "The log, log.html, is written into the current directory at every start.\n"
    "\n"
    "Exit status: 0 after a normal end (also Cancel, or a first SIGTERM, SIGHUP or SIGINT),\n"
    "1 when the program could not start, 2 for a wrong argument, 3 when the connection to the\n"
    "display was lost while it ran.\n"
    "\n"
    "Environment:\n"
    "  WAYLAND_DISPLAY  the Wayland compositor to use, natively, when it answers\n"
    "  DISPLAY          the X display to use otherwise (XWayland's, on a Wayland desktop)\n"
    "  CRS_VIDEO        x11 or wayland: that window system alone\n"
    "  CRS_TRACE        1 says on stderr why a platform call failed\n"
    "  CRS_DISPLAY_MODES=emulated  fullscreen without changing the display's mode: the picture\n"
    "                   scaled to the screen, its aspect kept, black bars around it\n";

// Writes the answer to `question` on stdout: 0 once it is written, else 1 and why on stderr (a
// full disk, a closed stdout).
int Answer(const char* question, const char* answer) {
  int error = EBADF;
  if (!stdoutClosed) {
    errno = 0;
    bool written = std::fputs(answer, stdout) >= 0;
    written = std::fflush(stdout) == 0 && written;
    if (written) return 0;
    error = errno ? errno : EIO;
  }
  std::fprintf(stderr, CRS_PROGRAM_NAME ": %s cannot be written to the standard output: %s\n",
               question, std::strerror(error));
  return 1;
}

// The command line as on this system: the two questions answered on stdout, anything else
// refused on stderr with status 2; -1 when the program is to run. Nothing else is touched: no
// display, no log.
int AnswerCommandLine(int argc, char** argv) {
  if (argc < 2) return -1;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Answer(argv[1], kHelp);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return Answer(argv[1], CRS_PROGRAM_NAME " " CRS_PROGRAM_VERSION "\n");
  const char* wrong = argv[1];
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
      wrong = argv[i];
      break;
    }
  }
  std::fprintf(stderr, CRS_PROGRAM_NAME ": unknown argument \"%s\" (try --help)\n", wrong);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = AnswerCommandLine(argc, argv);
  if (answered >= 0) return answered;
  std::string commandLine;
  int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  layer::Shutdown();
  SDL_Quit();
  return result;
}
