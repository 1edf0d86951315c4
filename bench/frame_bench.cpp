// One frame of the spline scene against its floor, side by side in one window at 800 x 600:
//   Floor              glClear + Renderer::Present
//   Frame              DrawSplineFrame + Renderer::Present (labels from the font's glyph lists,
//                      which the layer draws as direct glBitmap calls)
//   FrameDriverLists   the same scene with the font's glCallLists sent past the layer to the
//                      driver's own list execution: the frame as it was before the layer drew them
//   FrameWithoutLabels the same scene with a font that draws nothing
//   FrameDirectBitmaps the same scene with the same glyphs drawn by direct glBitmap calls
//   FrameListsAsBitmaps the same scene with the labels from the lists drawn by the layer as direct
//                      glBitmap calls, not from its glyph atlas (blending on with GL_ONE, GL_ZERO
//                      around each label: the same picture, a state the atlas leaves alone)
// Google Benchmark's CPU time is the main thread's: llvmpipe's rasteriser threads are not in it.
// With mesa_glthread=true in the environment (scripts/bench.sh runs the frames once more so) the
// driver runs on a thread of its own, and every glGet that glthread cannot answer waits for it.
// The direct variant's glyphs are read back from the font's own lists, so both draw the same
// pixels. Run it on a display, e.g. `taskset -c 0,1 bench/frame_bench`.
// Resident memory: `bench/frame_bench --memory` compares the program's flow (the application, its
// start-up dialog answered with Run, its window, font and 120 frames) against a bare SDL OpenGL
// window that only clears and swaps, each in a fresh process, at its peak (VmHWM) and at the end
// (VmRSS, the steady figure), the program once more with its labels from the driver's own list
// execution (as before the layer drew them) and once with a font that draws nothing.
// `bench/frame_bench --memory-steps` prints both runs step by step: where the memory goes.
// `bench/frame_bench --peer` runs the program beside its peers, each in a process of its own, five
// times interleaved: CPU per frame (every thread's) of the program's frames against the freeglut
// peer's same scene (bench/freeglut_peer.cpp), and peak resident memory of the program's flow
// against the peer and against a bare SDL OpenGL window in a program of its own
// (bench/bare_sdl_window.cpp).
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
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
#include "platform/process/layer.h"
#include "resources/resource.h"
#include "text/bitmap_font.h"
#include "window/gl_window.h"
#include "window/mode_dialog.h"
#include "window/window_state.h"

namespace {

// One glyph as its display list draws it, read back from the frame buffer.
struct Glyph {
  GLsizei width = 0, height = 0;
  GLfloat xorig = 0, yorig = 0, advance = 0;
  std::vector<GLubyte> bits;  // rows bottom-up, 1 bit per pixel, rows padded to bytes
};

// The application's font with a switch: draw the labels from the lists (which the layer draws),
// from the lists by the driver's own glCallLists, not at all, or with the same glyphs sent as
// direct glBitmap calls.
class BenchFont : public BitmapFont {
 public:
  enum Mode { LISTS, DRIVER_LISTS, NOTHING, DIRECT, LISTS_AS_BITMAPS };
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
    if (mode == LISTS_AS_BITMAPS) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ZERO);
      BitmapFont::Print(x, y, "%s", text);
      glDisable(GL_BLEND);
      return;
    }
    // BitmapFont::Print's projection, colour and raster position, then the glyphs: from the
    // lists by the driver's own glCallLists, or as direct glBitmap calls.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glColor3f(red, green, blue);
    glRasterPos2f(x, y);
    if (mode == DRIVER_LISTS) {
      glListBase(ListBase());
      layer::Driver().callLists(static_cast<int>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    } else {
      for (const char* c = text; *c; ++c) {
        const Glyph& g = glyphs[static_cast<unsigned char>(*c)];
        glBitmap(g.width, g.height, g.xorig, g.yorig, g.advance, 0, g.bits.data());
      }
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
void FrameDriverLists(benchmark::State& state) {
  Scene(state, BenchFont::DRIVER_LISTS);
}
void FrameWithoutLabels(benchmark::State& state) {
  Scene(state, BenchFont::NOTHING);
}
void FrameDirectBitmaps(benchmark::State& state) {
  Scene(state, BenchFont::DIRECT);
}
void FrameListsAsBitmaps(benchmark::State& state) {
  Scene(state, BenchFont::LISTS_AS_BITMAPS);
}

// What the layer's direct drawing asks of the driver per glCallLists, two glGets, after a call
// that is queued, against the queued call alone. Without glthread both are a few hundred
// nanoseconds; with it each glGet waits for the driver thread to finish what is queued.
void QueuedCallAndTwoGets(benchmark::State& state) {
  if (!StartApplication()) return state.SkipWithError("no window");
  GLint base = 0, depth = 0;
  for (auto _ : state) {
    glRasterPos2f(0.5f, 0.5f);
    glGetIntegerv(GL_LIST_BASE, &base);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
    benchmark::DoNotOptimize(base + depth);
  }
}
void QueuedCallAlone(benchmark::State& state) {
  if (!StartApplication()) return state.SkipWithError("no window");
  for (auto _ : state) glRasterPos2f(0.5f, 0.5f);
  glFinish();
}
BENCHMARK(QueuedCallAndTwoGets)->Repetitions(5)->MinTime(0.2);
BENCHMARK(QueuedCallAlone)->Repetitions(5)->MinTime(0.2);

// Repeated, and interleaved at random (see main), so that a noisy moment of the machine hits every
// variant alike.
BENCHMARK(Floor)->Repetitions(10)->MinTime(0.5);
BENCHMARK(Frame)->Repetitions(10)->MinTime(0.5);
BENCHMARK(FrameDriverLists)->Repetitions(10)->MinTime(0.5);
BENCHMARK(FrameWithoutLabels)->Repetitions(10)->MinTime(0.5);
BENCHMARK(FrameDirectBitmaps)->Repetitions(10)->MinTime(0.5);
BENCHMARK(FrameListsAsBitmaps)->Repetitions(10)->MinTime(0.5);

// ---- resident memory ----------------------------------------------------------------------

// What the kernel and the allocator say about the process at one moment.
struct Memory {
  long peak = -1, resident = -1;        // VmHWM, VmRSS (kB)
  long anon = -1, file = -1, shm = -1;  // RssAnon, RssFile (mapped files: code, fonts), RssShmem
  size_t heapUsed = 0, heapFree = 0, mapped = 0;  // glibc: in use, kept free, in own mappings
  long fontCaches = 0;  // resident kB of fontconfig's cache files ("*.cache-N") mapped
};

// The resident size of the fontconfig cache files ("<hash>-le64.cache-N") mapped now, from
// /proc/self/smaps: a mapping's header line ("START-END PERMS OFFSET DEVICE INODE PATH") is
// followed by its fields ("Rss:   N kB").
long FontCacheResident() {
  FILE* smaps = std::fopen("/proc/self/smaps", "r");
  if (!smaps) return -1;
  long total = 0, kb = 0;
  bool cache = false;
  char line[512];
  while (std::fgets(line, sizeof line, smaps)) {
    if (std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
      if (cache) total += kb;
      continue;
    }
    const char* space = std::strchr(line, ' ');
    const char* dash = std::strchr(line, '-');
    if (!space || !dash || dash > space) continue;  // another field
    const char* path = std::strchr(line, '/');
    const char* name = path ? std::strrchr(path, '/') : nullptr;
    cache = name && std::strstr(name, ".cache-");
  }
  std::fclose(smaps);
  return total;
}

Memory Measure() {
  Memory m;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      std::sscanf(line, "VmHWM: %ld kB", &m.peak);
      std::sscanf(line, "VmRSS: %ld kB", &m.resident);
      std::sscanf(line, "RssAnon: %ld kB", &m.anon);
      std::sscanf(line, "RssFile: %ld kB", &m.file);
      std::sscanf(line, "RssShmem: %ld kB", &m.shm);
    }
    std::fclose(status);
  }
  struct mallinfo2 heap = mallinfo2();
  m.heapUsed = (heap.uordblks + heap.hblkhd) / 1024;
  m.heapFree = heap.fordblks / 1024;
  m.mapped = heap.hblkhd / 1024;
  m.fontCaches = FontCacheResident();
  return m;
}

// With --memory-steps a child prints a row at each step of its run.
bool printSteps = false;

void Step(const char* what) {
  if (!printSteps) return;
  Memory m = Measure();
  std::printf("step | %s | %ld | %ld | %ld | %ld | %ld | %zu | %zu | %zu | %ld\n", what, m.peak,
              m.resident, m.anon, m.file, m.shm, m.heapUsed, m.heapFree, m.mapped, m.fontCaches);
}

// The last line of a child: its peak and its resident memory at the end of the run.
void Report() {
  Memory m = Measure();
  std::printf("%ld %ld\n", m.peak, m.resident);
}

int BareWindowChild() {
  Step("process started");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  Step("SDL video and the display connection");
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
  Step("OpenGL window");
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) return 1;
  Step("OpenGL context");
  for (int i = 0; i < 120; ++i) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    if (i == 0) Step("first frame");
  }
  Step("120 frames");
  Report();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// The start-up dialog with Run pressed once it has been painted, as a user presses it.
INT_PTR CALLBACK PressRunWhenPainted(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static bool asked = false;
  const UINT kPressRun = WM_USER + 1;
  if (message == kPressRun) {
    Step("the dialog shown (its font, window and picture)");
    return ModeDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDC_RUN, BN_CLICKED),
                          reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_RUN)));
  }
  // WM_PAINT reaches the procedure before the dialog manager paints: press Run after that.
  if (message == WM_PAINT && !asked) {
    asked = true;
    PostMessageA(dialog, kPressRun, 0, 0);
  }
  return ModeDialogProc(dialog, message, wParam, lParam);
}

// The program's window: in ask mode the dialog runs first, as GlWindow::Create runs it, here with
// Run pressed by the procedure above; then the window of the mode chosen.
class MeasuredWindow : public GlWindow {
 public:
  bool Create(std::string title, int x, int y, int width, int height, int bitsPerPixel,
              int mode) override {
    if (mode == MODE_ASK) {
      // What DialogBoxParamA starts with: SDL's video and the display connection.
      if (!layer::VideoReady("CreateWindowExA")) return false;
      Step("SDL video and the display connection");
      WindowState.mode = MODE_ASK;
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr,
                      PressRunWhenPainted, 0);
      Step("the dialog ended");
      if (WindowState.mode == MODE_ASK) return false;  // Run was not pressed
      mode = WindowState.mode;
      width = WindowState.width;
      height = WindowState.height;
      bitsPerPixel = WindowState.bitsPerPixel;
    }
    bool created = GlWindow::Create(title, x, y, width, height, bitsPerPixel, mode);
    Step("OpenGL window and context");
    return created;
  }
};

// The application's font, measured around the building of its glyph lists.
class MeasuredFont : public BenchFont {
 public:
  bool Create(std::string faceName, int height, int kindFlags, int styleFlags) override {
    bool created = BenchFont::Create(faceName, height, kindFlags, styleFlags);
    Step("the 255 glyph lists");
    return created;
  }
};

// The program's flow, as the program entry runs it: the dialog (answered Run), the window, the
// font, and 120 frames. Without labels its font draws nothing.
int ProgramChild(BenchFont::Mode mode) {
  Step("process started");
  Application::SetComponentFactories([]() -> Renderer* { return new MeasuredWindow; },
                                     []() -> Font* { return new MeasuredFont; });
  Application* application = Application::Instance();
  if (!application->Initialise(SplineSettings())) return 1;
  BenchFont::instance->mode = mode;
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
    if (i == 0) Step("first frame");
  }
  Step("120 frames");
  Report();
  application->Shutdown();
  return 0;
}

double CpuMicroseconds() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// The program's frames as its main loop runs them (messages, DrawSplineFrame, Present) in its
// window at 800 x 600: `warmUp` frames, then `frames` more; prints "FRAMES CPU_US PEAK RESIDENT",
// the process's CPU time (every thread's) over the frames, as the freeglut peer prints it.
int CpuChild(int frames, int warmUp, BenchFont::Mode mode) {
  if (!StartApplication()) return 1;
  BenchFont::instance->mode = mode;
  Renderer* renderer = Application::Instance()->GetRenderer();
  double start = 0;
  for (int i = 0; i < warmUp + frames; ++i) {
    if (i == warmUp) start = CpuMicroseconds();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DrawSplineFrame();
    renderer->Present();
  }
  double cpu = CpuMicroseconds() - start;
  Memory m = Measure();
  std::printf("%d %.0f %ld %ld\n", frames, cpu, m.peak, m.resident);
  Application::Instance()->Shutdown();
  return 0;
}

// Runs `command` in `directory`; its last line's numbers into `values`.
bool RunForNumbers(const std::string& command, const std::string& directory,
                   std::vector<double>* values) {
  FILE* child = popen(("cd '" + directory + "' && " + command).c_str(), "r");
  if (!child) return false;
  char line[512];
  std::string last;
  while (std::fgets(line, sizeof line, child)) last = line;
  if (pclose(child) != 0) return false;
  values->clear();
  const char* at = last.c_str();
  char* end = nullptr;
  for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
    values->push_back(v);
    at = end;
  }
  return !values->empty();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string SelfPath(const char* argv0);

// The program beside its peers, each side in a fresh process, five rounds in alternating order.
int PeerReport(const char* argv0) {
  char pattern[] = "/tmp/frame-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string directory = pattern, self = SelfPath(argv0);
  const int kFrames = 1500, kWarmUp = 100, kRounds = 5;
  const std::string frames = " " + std::to_string(kFrames) + " " + std::to_string(kWarmUp);
  std::vector<double> program, asBitmaps, peer, ratios, bitmapRatios;
  std::vector<double> flowPeak, peerPeak, barePeak, flowSteady, peerSteady, bareSteady;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    std::vector<double> a, b, c, flow, peerMemory, bare;
    std::string programCommand = "'" + self + "' --child-cpu" + frames;
    std::string bitmapsCommand = "'" + self + "' --child-cpu-as-bitmaps" + frames;
    std::string peerCommand = "'" CRS_FREEGLUT_PEER "'" + frames;
    if (round % 2 == 0) {
      ok = RunForNumbers(programCommand, directory, &a) &&
           RunForNumbers(peerCommand, directory, &c) &&
           RunForNumbers(bitmapsCommand, directory, &b);
    } else {
      ok = RunForNumbers(peerCommand, directory, &c) &&
           RunForNumbers(bitmapsCommand, directory, &b) &&
           RunForNumbers(programCommand, directory, &a);
    }
    // Peak memory: the program's flow (dialog, Run, window, font, 120 frames), the peer's 120
    // frames, the bare window's 120 frames.
    ok = ok && RunForNumbers("'" + self + "' --child-program", directory, &flow) &&
         RunForNumbers("'" CRS_FREEGLUT_PEER "' 120 0", directory, &peerMemory) &&
         RunForNumbers("'" CRS_BARE_SDL_WINDOW "' 120", directory, &bare);
    if (!ok || a.size() < 2 || b.size() < 2 || c.size() < 4 || flow.size() < 2 ||
        peerMemory.size() < 4 || bare.size() < 2) {
      ok = false;
      break;
    }
    program.push_back(a[1] / a[0]);
    asBitmaps.push_back(b[1] / b[0]);
    peer.push_back(c[1] / c[0]);
    ratios.push_back(program.back() / peer.back());
    bitmapRatios.push_back(asBitmaps.back() / peer.back());
    flowPeak.push_back(flow[0]);
    flowSteady.push_back(flow[1]);
    peerPeak.push_back(peerMemory[2]);
    peerSteady.push_back(peerMemory[3]);
    barePeak.push_back(bare[0]);
    bareSteady.push_back(bare[1]);
  }
  std::string cleanup = "rm -rf '" + directory + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
  if (!ok) {
    std::fprintf(stderr, "a child failed\n");
    return 1;
  }
  auto range = [](const std::vector<double>& v) {
    return std::make_pair(*std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
  };
  // The lines scripts/bench_ratios.py reads come first.
  std::printf(
      "cpu per frame: program %.1f us, freeglut peer %.1f us, ratio %.3f (rounds %.3f to "
      "%.3f)\n",
      Median(program), Median(peer), Median(ratios), range(ratios).first, range(ratios).second);
  std::printf(
      "cpu per frame, labels as bitmaps: program %.1f us, freeglut peer %.1f us, ratio "
      "%.3f (rounds %.3f to %.3f)\n",
      Median(asBitmaps), Median(peer), Median(bitmapRatios), range(bitmapRatios).first,
      range(bitmapRatios).second);
  std::printf(
      "peak resident memory through the flow: program %.0f kB, freeglut peer %.0f kB, "
      "ratio %.3f (program %.0f to %.0f kB, peer %.0f to %.0f kB)\n",
      Median(flowPeak), Median(peerPeak), Median(flowPeak) / Median(peerPeak),
      range(flowPeak).first, range(flowPeak).second, range(peerPeak).first, range(peerPeak).second);
  std::printf(
      "peak resident memory through the flow: program %.0f kB, bare SDL window program "
      "%.0f kB, ratio %.3f (bare %.0f to %.0f kB)\n",
      Median(flowPeak), Median(barePeak), Median(flowPeak) / Median(barePeak),
      range(barePeak).first, range(barePeak).second);
  std::printf(
      "steady resident memory: program %.0f kB, freeglut peer %.0f kB, bare SDL window "
      "program %.0f kB\n",
      Median(flowSteady), Median(peerSteady), Median(bareSteady));
  std::printf(
      "  (%d rounds, %d frames each after %d, 800 x 600, every thread's CPU time; the "
      "medians of the rounds)\n",
      kRounds, kFrames, kWarmUp);
  return 0;
}

// Runs this program again with `mode`; its output, and its last line's two figures.
bool RunChild(const std::string& self, const char* mode, const std::string& directory,
              std::string* output, Memory* figures) {
  std::string command = "cd '" + directory + "' && '" + self + "' " + mode;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  char line[512];
  std::string last;
  while (std::fgets(line, sizeof line, child)) {
    if (output) *output += line;
    last = line;
  }
  bool ok = pclose(child) == 0 &&
            std::sscanf(last.c_str(), "%ld %ld", &figures->peak, &figures->resident) == 2 &&
            figures->peak > 0 && figures->resident > 0;
  return ok;
}

std::string SelfPath(const char* argv0) {
  char resolved[4096];
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  return n > 0 ? std::string(resolved, n) : std::string(argv0);
}

// The program against the bare window, each in a fresh process (in a scratch directory, where the
// program writes its log), and the program again with a font that draws nothing.
int MemoryReport(const char* argv0) {
  char pattern[] = "/tmp/frame-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string directory = pattern, self = SelfPath(argv0);
  Memory bare, program, driverLists, unlabelled;
  bool ok = RunChild(self, "--child-bare", directory, nullptr, &bare) &&
            RunChild(self, "--child-program", directory, nullptr, &program) &&
            RunChild(self, "--child-program-driver-lists", directory, nullptr, &driverLists) &&
            RunChild(self, "--child-program-unlabelled", directory, nullptr, &unlabelled);
  std::string cleanup = "rm -rf '" + directory + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
  if (!ok) {
    std::fprintf(stderr, "a child failed\n");
    return 1;
  }
  // The first two lines are the ones scripts/bench_ratios.py reads.
  std::printf("peak resident memory: program %ld kB, bare SDL OpenGL window %ld kB, ratio %.3f\n",
              program.peak, bare.peak, static_cast<double>(program.peak) / bare.peak);
  std::printf("steady resident memory: program %ld kB, bare SDL OpenGL window %ld kB, ratio %.3f\n",
              program.resident, bare.resident,
              static_cast<double>(program.resident) / bare.resident);
  std::printf(
      "  (VmHWM and VmRSS after 120 frames at 800 x 600; the program answers its start-up dialog "
      "with Run; the bare window only clears and swaps)\n");
  std::printf(
      "peak resident memory, labels from the driver's lists: program %ld kB, bare SDL "
      "OpenGL window %ld kB, ratio %.3f\n",
      driverLists.peak, bare.peak, static_cast<double>(driverLists.peak) / bare.peak);
  std::printf(
      "steady resident memory, labels from the driver's lists: program %ld kB, bare SDL "
      "OpenGL window %ld kB, ratio %.3f\n",
      driverLists.resident, bare.resident,
      static_cast<double>(driverLists.resident) / bare.resident);
  std::printf(
      "  program with a font that draws nothing: peak %ld kB (%.3f), steady %ld kB (%.3f)\n",
      unlabelled.peak, static_cast<double>(unlabelled.peak) / bare.peak, unlabelled.resident,
      static_cast<double>(unlabelled.resident) / bare.resident);
  return 0;
}

// Where the memory goes: a row per step of both runs.
int MemorySteps(const char* argv0) {
  char pattern[] = "/tmp/frame-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string directory = pattern, self = SelfPath(argv0);
  std::string bareSteps, programSteps;
  Memory bare, program;
  bool ok = RunChild(self, "--child-bare --steps", directory, &bareSteps, &bare) &&
            RunChild(self, "--child-program --steps", directory, &programSteps, &program);
  std::string cleanup = "rm -rf '" + directory + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
  if (!ok) {
    std::fprintf(stderr, "a child failed\n");
    return 1;
  }
  std::printf(
      "| run | step | VmHWM | VmRSS | anonymous | files | shared | malloc in use | malloc kept "
      "free | of it in own mappings | fontconfig caches |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (auto run :
       {std::make_pair("bare window", &bareSteps), std::make_pair("program", &programSteps)}) {
    size_t at = 0;
    while ((at = run.second->find("step | ", at)) != std::string::npos) {
      size_t end = run.second->find('\n', at);
      std::printf("| %s | %s |\n", run.first, run.second->substr(at + 7, end - at - 7).c_str());
      at = end;
    }
  }
  std::printf(
      "(kB; malloc figures from mallinfo2; fontconfig caches: the resident part of its cache "
      "files mapped, from smaps)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  printSteps = argc > 2 && std::strcmp(argv[2], "--steps") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) return BareWindowChild();
  if (argc > 1 && std::strcmp(argv[1], "--child-program") == 0)
    return ProgramChild(BenchFont::LISTS);
  if (argc > 1 && std::strcmp(argv[1], "--child-program-driver-lists") == 0)
    return ProgramChild(BenchFont::DRIVER_LISTS);
  if (argc > 1 && std::strcmp(argv[1], "--child-program-unlabelled") == 0)
    return ProgramChild(BenchFont::NOTHING);
  if (argc > 1 && std::strcmp(argv[1], "--memory") == 0) return MemoryReport(argv[0]);
  if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return PeerReport(argv[0]);
  if (argc > 3 && std::strcmp(argv[1], "--child-cpu") == 0)
    return CpuChild(std::atoi(argv[2]), std::atoi(argv[3]), BenchFont::LISTS);
  if (argc > 3 && std::strcmp(argv[1], "--child-cpu-as-bitmaps") == 0)
    return CpuChild(std::atoi(argv[2]), std::atoi(argv[3]), BenchFont::LISTS_AS_BITMAPS);
  if (argc > 1 && std::strcmp(argv[1], "--memory-steps") == 0) return MemorySteps(argv[0]);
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
