// One frame of the spline scene against its floor, side by side in one window at 800 x 600:
//   Floor              glClear + Renderer::Present
//   Frame              DrawSplineFrame + Renderer::Present (labels from the font's glyph lists)
//   FrameWithoutLabels the same scene with a font that draws nothing
//   FrameDirectBitmaps the same scene with the same glyphs drawn by direct glBitmap calls
// The direct variant's glyphs are read back from the font's own lists, so both draw the same
// pixels. Run it on a display, e.g. `taskset -c 0,1 bench/frame_bench`.
// Peak resident memory: `bench/frame_bench --memory` compares the program's flow (the application,
// its window, font and 120 frames) against a bare SDL OpenGL window that only clears and swaps,
// each in a fresh process, and the program once more with a font that draws nothing.
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "demo/spline_scene.h"
#include "demo/spline_settings.h"
#include "text/bitmap_font.h"
#include "window/window_state.h"

namespace {

// One glyph as its display list draws it, read back from the frame buffer.
struct Glyph {
  GLsizei width = 0, height = 0;
  GLfloat xorig = 0, yorig = 0, advance = 0;
  std::vector<GLubyte> bits;  // rows bottom-up, 1 bit per pixel, rows padded to bytes
};

// The application's font with a switch: draw the labels from the lists, not at all, or with the
// same glyphs sent as direct glBitmap calls.
class BenchFont : public BitmapFont {
 public:
  enum Mode { LISTS, NOTHING, DIRECT };
  static BenchFont* instance;
  BenchFont() { instance = this; }

  void Print(float x, float y, const char* format, ...) override {
    if (mode == NOTHING) return;
    char text[512];
    va_list values;
    va_start(values, format);
    if (vsnprintf(text, sizeof text, format, values) < 0) text[0] = '\0';
    va_end(values);
    if (mode == LISTS) return BitmapFont::Print(x, y, "%s", text);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glColor3f(red, green, blue);
    glRasterPos2f(x, y);
    for (const char* c = text; *c; ++c) {
      const Glyph& g = glyphs[static_cast<unsigned char>(*c)];
      glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0, g.bits.data());
    }
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }

  // Reads every glyph list back: drawn at a known raster position in a clean frame, its lit
  // pixels and the raster position's move give the bitmap and the advance.
  void CaptureGlyphs(int viewportWidth, int viewportHeight) {
    const int box = 32, originX = 8, originY = 8;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewportWidth, 0, viewportHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    std::vector<GLubyte> pixels(box * box);
    for (int code = 0; code < 256; ++code) {
      glClear(GL_COLOR_BUFFER_BIT);
      glRasterPos2i(originX, originY);
      glCallList(ListBase() + code);
      GLfloat raster[4];
      glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
      glReadPixels(0, 0, box, box, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
      Glyph& g = glyphs[code];
      g.advance = raster[0] - originX;
      int left = box, right = -1, bottom = box, top = -1;
      for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x)
          if (pixels[y * box + x]) {
            left = std::min(left, x), right = std::max(right, x);
            bottom = std::min(bottom, y), top = std::max(top, y);
          }
      if (right < 0) continue;  // a blank glyph: an empty bitmap that only advances
      g.width = right - left + 1;
      g.height = top - bottom + 1;
      g.xorig = static_cast<GLfloat>(originX - left);
      g.yorig = static_cast<GLfloat>(originY - bottom);
      int rowBytes = (g.width + 7) / 8;
      g.bits.assign(rowBytes * g.height, 0);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
          if (pixels[(bottom + y) * box + left + x])
            g.bits[y * rowBytes + x / 8] |= 0x80 >> (x % 8);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }

  Mode mode = LISTS;
  Glyph glyphs[256];
};
BenchFont* BenchFont::instance = nullptr;

// The program's application with its real window at 800 x 600 and the switchable font.
bool StartApplication() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  Application::SetComponentFactories(nullptr, []() -> Font* { return new BenchFont; });
  CreationSettings settings = SplineSettings();
  settings.flags = SETTINGS_OPENGL | SETTINGS_WINDOWED;
  ok = Application::Instance()->Initialise(settings) && BenchFont::instance;
  if (!ok) return false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  Renderer* renderer = Application::Instance()->GetRenderer();
  renderer->Resize(WindowState.width, WindowState.height);
  BenchFont::instance->CaptureGlyphs(WindowState.width, WindowState.height);
  renderer->Resize(WindowState.width, WindowState.height);
  return true;
}

void Floor(benchmark::State& state) {
  if (!StartApplication()) return state.SkipWithError("no window");
  Renderer* renderer = Application::Instance()->GetRenderer();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer->Present();
  }
  glFinish();
}

void Scene(benchmark::State& state, BenchFont::Mode mode) {
  if (!StartApplication()) return state.SkipWithError("no window");
  Renderer* renderer = Application::Instance()->GetRenderer();
  BenchFont::instance->mode = mode;
  for (auto _ : state) {
    DrawSplineFrame();
    renderer->Present();
  }
  glFinish();
  BenchFont::instance->mode = BenchFont::LISTS;
}

void Frame(benchmark::State& state) {
  Scene(state, BenchFont::LISTS);
}
void FrameWithoutLabels(benchmark::State& state) {
  Scene(state, BenchFont::NOTHING);
}
void FrameDirectBitmaps(benchmark::State& state) {
  Scene(state, BenchFont::DIRECT);
}

// Repeated, and interleaved at random (see main), so that a noisy moment of the machine hits every
// variant alike.
BENCHMARK(Floor)->Repetitions(5)->MinTime(0.5);
BENCHMARK(Frame)->Repetitions(5)->MinTime(0.5);
BENCHMARK(FrameWithoutLabels)->Repetitions(5)->MinTime(0.5);
BENCHMARK(FrameDirectBitmaps)->Repetitions(5)->MinTime(0.5);

// ---- peak resident memory ------------------------------------------------------------------

long PeakResidentKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  std::fclose(status);
  return kilobytes;
}

int BareWindowChild() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) return 1;
  for (int i = 0; i < 120; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
  }
  std::printf("%ld\n", PeakResidentKilobytes());
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// The program's flow; without labels its font is one that draws nothing.
int ProgramChild(bool labels) {
  if (!labels) Application::SetComponentFactories(nullptr, []() -> Font* { return new BenchFont; });
  CreationSettings settings = SplineSettings();
  settings.flags = SETTINGS_OPENGL | SETTINGS_WINDOWED;
  Application* application = Application::Instance();
  if (!application->Initialise(settings)) return 1;
  if (!labels) BenchFont::instance->mode = BenchFont::NOTHING;
  Renderer* renderer = application->GetRenderer();
  for (int i = 0; i < 120; ++i) {
    if (WindowState.resized) renderer->Resize(WindowState.width, WindowState.height);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DrawSplineFrame();
    renderer->Present();
  }
  std::printf("%ld\n", PeakResidentKilobytes());
  application->Shutdown();
  return 0;
}

long RunChild(const char* self, const char* mode, const std::string& directory) {
  std::string command = "cd '" + directory + "' && '" + self + "' " + mode;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kilobytes = -1;
  if (std::fscanf(child, "%ld", &kilobytes) != 1) kilobytes = -1;
  pclose(child);
  return kilobytes;
}

int MemoryReport(const char* self) {
  char pattern[] = "/tmp/frame-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string directory = pattern;
  std::string selfPath = self;
  char resolved[4096];
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) selfPath.assign(resolved, n);
  long bare = RunChild(selfPath.c_str(), "--child-bare", directory);
  long program = RunChild(selfPath.c_str(), "--child-program", directory);
  long unlabelled = RunChild(selfPath.c_str(), "--child-program-unlabelled", directory);
  std::string cleanup = "rm -rf '" + directory + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
  if (bare <= 0 || program <= 0 || unlabelled <= 0) {
    std::fprintf(stderr, "a child failed (bare %ld kB, program %ld kB, unlabelled %ld kB)\n", bare,
                 program, unlabelled);
    return 1;
  }
  // The first line is the one scripts/bench_ratios.py reads.
  std::printf("peak resident memory: program %ld kB, bare SDL OpenGL window %ld kB, ratio %.3f\n",
              program, bare, static_cast<double>(program) / bare);
  std::printf("  (VmHWM after 120 frames at 800 x 600; the bare window only clears and swaps)\n");
  std::printf("  program with a font that draws nothing: %ld kB, ratio %.3f\n", unlabelled,
              static_cast<double>(unlabelled) / bare);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) return BareWindowChild();
  if (argc > 1 && std::strcmp(argv[1], "--child-program") == 0) return ProgramChild(true);
  if (argc > 1 && std::strcmp(argv[1], "--child-program-unlabelled") == 0)
    return ProgramChild(false);
  if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) return MemoryReport(argv[0]);
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Application::Instance()->Shutdown();
  return 0;
}
