// The test programs' main(): runs the cases, then takes the layer down as the program's own main()
// does (platform/process/sdl_main.cpp). Closing the display ends the OpenGL driver's screen and joins its
// rasteriser threads, so that the leak checker, which runs at exit, stops a process of one thread
// and goes through one thread's stack and storage, not some thirty.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/process/layer.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  layer::Shutdown();
  SDL_Quit();
  return result;
}
