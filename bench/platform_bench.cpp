// The layer's costs against SDL's own, side by side on one window: the message pump with an
// empty queue against a bare SDL_PollEvent loop, and SwapBuffers against SDL_GL_SwapWindow.
// Needs an X display (DISPLAY); compare the pairs' times as ratios.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/process/layer.h"
#include "platform/win32.h"

namespace {

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// One shown 800x600 window with a current context, as the program has it while it runs.
struct Scene {
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
  SDL_Window* native = nullptr;
  bool ok = false;
};

Scene& TheScene() {
  static Scene scene = [] {
    Scene s;
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PlatformBench";
    if (!RegisterClassA(&wc)) return s;
    s.window =
        CreateWindowExA(WS_EX_APPWINDOW, "PlatformBench", "Platform bench", WS_OVERLAPPEDWINDOW, 0,
                        0, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
    if (!s.window || !(s.dc = GetDC(s.window))) return s;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    int format = ChoosePixelFormat(s.dc, &pfd);
    if (!format || !SetPixelFormat(s.dc, format, &pfd)) return s;
    if (!(s.context = wglCreateContext(s.dc)) || !wglMakeCurrent(s.dc, s.context)) return s;
    ShowWindow(s.window, SW_SHOW);
    s.native = layer::FindWindow(s.window)->native;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    s.ok = true;
    return s;
  }();
  return scene;
}

bool Ready(benchmark::State& state) {
  if (TheScene().ok) return true;
  state.SkipWithError("no window: is DISPLAY set?");
  return false;
}

void BM_PumpBareSdlPollEvent(benchmark::State& state) {
  if (!Ready(state)) return;
  SDL_Event e;
  for (auto _ : state) benchmark::DoNotOptimize(SDL_PollEvent(&e));
}

void BM_PumpLayerPeekMessage(benchmark::State& state) {
  if (!Ready(state)) return;
  MSG msg;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

void BM_SwapBareSdlGlSwapWindow(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(TheScene().native);
  }
  glFinish();
}

void BM_SwapLayerSwapBuffers(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    benchmark::DoNotOptimize(SwapBuffers(TheScene().dc));
  }
  glFinish();
}

BENCHMARK(BM_PumpBareSdlPollEvent)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_PumpLayerPeekMessage)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SwapBareSdlGlSwapWindow)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_SwapLayerSwapBuffers)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

// The repetitions of all four run interleaved in random order, so that a noisy moment of the
// shared machine hits both sides of a pair alike.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
