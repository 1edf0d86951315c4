// Where the layer finds no screen: no window system to talk to means no display, said once on
// stderr, even though SDL itself would fall back to a driver that draws nowhere; a run that asks
// for such a driver by name still gets it. Each test runs in its own process, so each starts the
// layer afresh in the environment it sets up.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
// clang-format on
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/layer.h"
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

// No display: no video, no window, one message naming what was looked for.
void ExpectNoDisplay(const std::string& displayShown) {
  bool ready = true;
  HWND window = reinterpret_cast<HWND>(1);
  std::string said = Stderr([&] {
    ready = layer::VideoReady();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VideoTestClass";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "VideoTestClass", "Nowhere", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    layer::VideoReady();  // asked again: said once only
  });
  EXPECT_FALSE(ready);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the fallback driver is not left running";
  std::string expected =
      "No display available: no X11 or Wayland display could be opened (DISPLAY " + displayShown +
      ", WAYLAND_DISPLAY unset)\n";
  size_t at = said.find("No display available");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.substr(at), expected);
}

TEST(VideoStartTest, WithoutAnyWindowSystemThereIsNoDisplayAndTheTerminalSaysSo) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  ExpectNoDisplay("unset");
}

TEST(VideoStartTest, ADisplayThatDoesNotAnswerIsNoDisplay) {
  std::string dead;
  {
    VirtualDisplay display("320x200x24");
    ASSERT_TRUE(display.ok());
    dead = display.name();
  }  // stopped: its name now leads nowhere
  setenv("DISPLAY", dead.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  ExpectNoDisplay("\"" + dead + "\"");
}

TEST(VideoStartTest, TheOffscreenDriverServesARunThatAsksForItByName) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_TRUE(layer::VideoReady());
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  layer::VideoShutdown();
}

TEST(VideoStartTest, AnXDisplayIsUsed) {
  VirtualDisplay display("320x200x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_TRUE(layer::VideoReady());
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  layer::VideoShutdown();
}

}  // namespace
