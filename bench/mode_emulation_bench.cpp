// What an emulated display mode's picture costs, side by side on one window: the program's
// 800 x 600 fullscreen window in an emulated mode (CRS_DISPLAY_MODES=emulated) on the display's
// screen, its frame a clear, presented by SwapBuffers (the layer copies the frame aside and draws
// it back scaled between black bars) against the same clear presented by SDL_GL_SwapWindow on
// the same window (the drawable as it is, unscaled). Run it on a display larger than 800 x 600,
// e.g. Xvfb's 1280 x 1024; compare the pair's times as a ratio.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process/layer.h"
#include "platform/win32.h"

namespace {

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The program's fullscreen path in an emulated mode: the mode, then a shown popup of its size
// with a current context.
struct Scene {
  HDC dc = nullptr;
  SDL_Window* native = nullptr;
  bool ok = false;
};

Scene& TheScene() {
  static Scene scene = [] {
    Scene s;
    setenv("CRS_DISPLAY_MODES", "emulated", 1);
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    mode.dmBitsPerPel = 32;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return s;
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ModeEmulationBench";
    if (!RegisterClassA(&wc)) return s;
    HWND window = CreateWindowExA(WS_EX_APPWINDOW, "ModeEmulationBench", "Emulated mode",
                                  WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    if (!window || !(s.dc = GetDC(window))) return s;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    int format = ChoosePixelFormat(s.dc, &pfd);
    if (!format || !SetPixelFormat(s.dc, format, &pfd)) return s;
    HGLRC context = wglCreateContext(s.dc);
    if (!context || !wglMakeCurrent(s.dc, context)) return s;
    ShowWindow(window, SW_SHOW);
    s.native = layer::FindWindow(window)->native;
    // Until the window covers the screen.
    int width = 0, height = 0;
    for (int i = 0; i < 200 && width <= 800; ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      SDL_GL_GetDrawableSize(s.native, &width, &height);
      SDL_Delay(10);
    }
    glViewport(0, 0, 800, 600);
    s.ok = width > 800;
    return s;
  }();
  return scene;
}

bool Ready(benchmark::State& state) {
  if (TheScene().ok) return true;
  state.SkipWithError("no emulated fullscreen window: is DISPLAY set, larger than 800 x 600?");
  return false;
}

void BM_EmulatedModeSwapBuffers(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    benchmark::DoNotOptimize(SwapBuffers(TheScene().dc));
  }
  glFinish();
}

void BM_EmulatedModeUnscaledSwap(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(TheScene().native);
  }
  glFinish();
}

BENCHMARK(BM_EmulatedModeSwapBuffers)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_EmulatedModeUnscaledSwap)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

// The repetitions of both run interleaved in random order, so that a noisy moment of the shared
// machine hits both sides alike.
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
