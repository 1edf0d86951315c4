// The process entry: main() hands control to the program's WinMain, then tears the layer down.
// On SDL2. The command line is passed on as one string; the show command is SW_SHOWDEFAULT.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <string>

#include "layer.h"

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
