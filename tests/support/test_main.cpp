// The test programs' main(): runs the cases, then takes the layer down as the program's own main()
// does (platform/sdl_main.cpp). Closing the display ends the OpenGL driver's screen and joins its
// rasteriser threads, so that the leak checker, which runs at exit, stops a process of one thread.
// Left running, some thirty driver threads are still there when it stops the world, and its tracer
// now and then dies of a segmentation fault on them.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/layer.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  layer::Shutdown();
  SDL_Quit();
  return result;
}
