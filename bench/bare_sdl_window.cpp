// A bare SDL OpenGL window in a program of its own (SDL and the GL library only, none of the
// program's libraries mapped), for the resident-memory floor: 800 x 600, double-buffered, the
// program's framebuffer (no depth buffer); it clears and swaps FRAMES times and prints
// "PEAK_KB RESIDENT_KB" (VmHWM, VmRSS). bench/frame_bench.cpp runs it (--peer).
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) return 1;
  for (int i = 0; i < frames; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
  }
  long peak = -1, resident = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      std::sscanf(line, "VmHWM: %ld kB", &peak);
      std::sscanf(line, "VmRSS: %ld kB", &resident);
    }
    std::fclose(status);
  }
  std::printf("%ld %ld\n", peak, resident);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
