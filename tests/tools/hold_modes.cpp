// hold_modes WIDTHxHEIGHT...: gives the first output of $DISPLAY these modes beside its own, for
// the script tests' fullscreen runs, and shows a plain window of its own, another program's for
// the tests to give the focus to. Xvfb keeps a mode a client added while that client stays
// connected: this one prints "ready WINDOW-ID" once both are there and holds them until its
// standard input closes or it is ended.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "support/two_mode_display.h"

int main(int argc, char** argv) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "hold_modes: no display\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    int width = 0, height = 0;
    if (std::sscanf(argv[i], "%dx%d", &width, &height) != 2) {
      std::fprintf(stderr, "hold_modes: not a mode: %s\n", argv[i]);
      return 2;
    }
    testing_support::AddOutputMode(x, width, height);
  }
  ::Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 900, 700, 200, 100, 0, 0, 0);
  XStoreName(x, other, "another program");
  XMapWindow(x, other);
  XSync(x, False);
  std::printf("ready %lu\n", other);
  std::fflush(stdout);
  char sink[64];
  while (read(0, sink, sizeof sink) > 0) {
  }
  XCloseDisplay(x);
  return 0;
}
