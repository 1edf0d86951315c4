// Start-up of the OpenGL window, from GlWindow::Create with the mode given (windowed 800 x 600 at
// 32 bits) to the first Present, against the floor: a bare SDL OpenGL window of the same size
// opened and swapped once. Each iteration opens and closes its window; only the opening and the
// first swap are timed. Run on a display (DISPLAY set); the log goes to a temporary directory.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/application.h"
#include "platform/process/layer.h"
#include "window/gl_window.h"

namespace {

// Takes every message the layer has queued, so that no iteration inherits the last one's.
void DrainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void GlWindowStartup(benchmark::State& state) {
  GlWindow window;
  for (auto _ : state) {
    bool created = window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_WINDOWED);
    BOOL swapped = window.Present();
    state.PauseTiming();
    if (!created || !swapped) state.SkipWithError("window creation failed");
    window.Destroy();
    DrainMessages();
    state.ResumeTiming();
  }
}
BENCHMARK(GlWindowStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareSdlStartup(benchmark::State& state) {
  for (auto _ : state) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window =
        SDL_CreateWindow("bare", 0, 0, 800, 600, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context) SDL_GL_SwapWindow(window);
    state.PauseTiming();
    if (!context) state.SkipWithError(SDL_GetError());
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    state.ResumeTiming();
  }
}
BENCHMARK(BareSdlStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/startup-bench-XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) return 1;
  if (!layer::VideoReady("CreateWindowExA")) return 1;  // both sides share SDL's video subsystem
  Application::Instance();                              // the window logs through it

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
