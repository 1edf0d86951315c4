// wait_for_input WINDOW [SECONDS [--focus]]: the tests' input-readiness wait for shell scripts.
// Exits 0 once WINDOW on $DISPLAY is viewable and holds the keyboard focus, 1 (saying what was
// missing) when SECONDS (default 30) passed first. With --focus it gives the window the focus.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/input_ready.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wait_for_input WINDOW [SECONDS [--focus]]\n");
    return 2;
  }
  double seconds = argc > 2 ? std::atof(argv[2]) : 30;
  bool focus = argc > 3 && std::strcmp(argv[3], "--focus") == 0;
  std::string why;
  if (testing_support::WaitForInput(argv[1], seconds, focus, "", &why)) return 0;
  std::fprintf(stderr, "window %s cannot take input after %g s: %s\n", argv[1], seconds,
               why.c_str());
  return 1;
}
