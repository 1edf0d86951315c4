// Where the layer finds no screen: no window system to talk to means no display, said once on
// stderr, even though SDL itself would fall back to a driver that draws nowhere; such a driver
// serves only a run with the tests' own switch, CRS_ALLOW_HEADLESS_VIDEO=1. Each test runs in its
// own process (or a child of its own), so each starts the layer afresh in the environment it sets
// up.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
// clang-format on
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using testing_support::ReadFile;
using testing_support::VirtualDisplay;

// What the layer writes on stderr while `step` runs.
template <typename Step>
std::string Stderr(Step step) {
  std::string path = testing::TempDir() + "video-stderr-" + std::to_string(getpid()) + ".txt";
  std::fflush(stderr);
  int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  dup2(fileno(file), 2);
  step();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::string text = ReadFile(path);
  std::remove(path.c_str());
  return text;
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// No display: no video, no window, one message saying why.
void ExpectNoDisplayBecause(const std::string& expected) {
  bool ready = true;
  HWND window = reinterpret_cast<HWND>(1);
  std::string said = Stderr([&] {
    ready = layer::VideoReady("CreateWindowExA");
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VideoTestClass";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "VideoTestClass", "Nowhere", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    layer::VideoReady("CreateWindowExA");  // asked again: said once only
  });
  EXPECT_FALSE(ready);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the fallback driver is not left running";
  size_t at = said.find("No display available");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.substr(at), expected);
}

// No display: the message names what was looked for, a Wayland compositor and an X display.
void ExpectNoDisplay(const std::string& displayShown, const std::string& waylandShown = "unset") {
  ExpectNoDisplayBecause("No display available: no Wayland compositor answered (WAYLAND_DISPLAY " +
                         waylandShown + ") and no X display could be opened (DISPLAY " +
                         displayShown + ")\n");
}

TEST(VideoStartTest, WithoutAnyWindowSystemThereIsNoDisplayAndTheTerminalSaysSo) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  ExpectNoDisplay("unset");
}

TEST(VideoStartTest, ADisplayThatDoesNotAnswerIsNoDisplay) {
  std::string dead = testing_support::GoneDisplay();  // its name now leads nowhere
  ASSERT_FALSE(dead.empty());
  setenv("DISPLAY", dead.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  ExpectNoDisplay("\"" + dead + "\"");
}

TEST(VideoStartTest, TheOffscreenDriverServesARunWithTheTestsSwitch) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("CRS_ALLOW_HEADLESS_VIDEO", "1", 1);
  EXPECT_TRUE(layer::VideoReady("CreateWindowExA"));
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  layer::VideoShutdown();
}

struct HeadlessCase {
  const char* driver;
  const char* allowed;  // CRS_ALLOW_HEADLESS_VIDEO, or null for unset
};

// A driver that shows nothing, even asked for by name, is no display to a run without the tests'
// switch: it would wait on a dialog no one can see. An X display is there all along.
TEST(VideoStartTest, ADriverThatShowsNothingIsNoDisplayWithoutTheTestsSwitch) {
  VirtualDisplay display("320x200x24");
  ASSERT_TRUE(display.ok());
  const HeadlessCase cases[] = {{"offscreen", nullptr}, {"dummy", nullptr}, {"offscreen", "0"}};
  for (const HeadlessCase& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + ", switch " + (c.allowed ? c.allowed : "unset"));
    pid_t child = fork();
    if (child == 0) {
      display.Use();
      unsetenv("WAYLAND_DISPLAY");
      setenv("SDL_VIDEODRIVER", c.driver, 1);
      if (c.allowed)
        setenv("CRS_ALLOW_HEADLESS_VIDEO", c.allowed, 1);
      else
        unsetenv("CRS_ALLOW_HEADLESS_VIDEO");
      ExpectNoDisplayBecause(std::string("No display available: the \"") + c.driver +
                             "\" video driver (SDL_VIDEODRIVER) shows no windows, so there is no "
                             "display to show a dialog on\n");
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
  }
}

// Without a Wayland compositor the layer stands on X11: whatever driver SDL_VIDEODRIVER names for
// other SDL programs, the program gets SDL's X11 driver, and without an X display it says that
// neither window system is there.
TEST(VideoStartTest, TheX11DriverServesWhateverSdlVideoDriverSays) {
  VirtualDisplay display("320x200x24");
  ASSERT_TRUE(display.ok());
  const char* const asked[] = {"wayland", "wayland,x11", "kmsdrm", "nonsense", "x11"};
  for (const char* driver : asked) {
    for (bool withX : {true, false}) {
      SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + driver + (withX ? ", DISPLAY set" : ""));
      pid_t child = fork();
      if (child == 0) {
        if (withX)
          display.Use();
        else
          unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", "wayland-nowhere", 1);
        setenv("SDL_VIDEODRIVER", driver, 1);
        if (withX) {
          EXPECT_TRUE(layer::VideoReady("CreateWindowExA"));
          EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
          layer::VideoShutdown();
        } else {
          ExpectNoDisplay("unset", "\"wayland-nowhere\"");
        }
        _exit(testing::Test::HasFailure() ? 1 : 0);
      }
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
    }
  }
}

TEST(VideoStartTest, WithNoDriverNamedAReachableXDisplayStartsTheX11Driver) {
  VirtualDisplay display("320x200x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_TRUE(layer::VideoReady("CreateWindowExA"));
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  layer::VideoShutdown();
}

}  // namespace
