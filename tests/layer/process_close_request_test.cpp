// A logout or a closed terminal ends the program the orderly way: the first SIGTERM, SIGHUP or
// SIGINT reaches the program's top-level window as WM_CLOSE. A program that does not end on it is
// ended at once all the same: by a second such signal, or a few seconds after the first, dying of
// the signal as without the layer, the desktop's mode given back. Each case runs in a child of its
// own, on the test's private display with a second mode, fullscreen in that mode.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <X11/Xlib.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/two_mode_display.h"
#include "support/wait.h"

namespace {

using testing_support::TwoModeDisplay;
using testing_support::WaitUntil;

int toTest = -1;  // the child's end of the pipe to the test

// Says WM_CLOSE to the test and leaves the window as it is: a program that does not end.
LRESULT CALLBACK StubbornProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    char said = 'C';
    (void)!write(toTest, &said, 1);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The child: a fullscreen window in 800x600 that takes its messages and never ends by itself.
[[noreturn]] void RunStubbornProgram() {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = StubbornProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Stubborn";
  RegisterClassA(&wc);
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmBitsPerPel = 32;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) _exit(2);
  HWND w = CreateWindowExA(WS_EX_APPWINDOW, "Stubborn", "Stubborn", WS_POPUP, 0, 0, 800, 600,
                           nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) _exit(3);
  ShowWindow(w, SW_SHOW);
  char ready = 'R';
  (void)!write(toTest, &ready, 1);
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    SDL_Delay(5);
  }
}

// The next byte the child says, within `seconds`; 0 when it says nothing.
char Heard(int from, int seconds) {
  pollfd p{from, POLLIN, 0};
  char said = 0;
  if (poll(&p, 1, seconds * 1000) == 1 && read(from, &said, 1) != 1) said = 0;
  return said;
}

struct Case {
  const char* name;
  int first;
  int second;  // 0: none, the deadline ends it
};

TEST(CloseRequestTest, AProgramThatDoesNotCloseEndsOfTheSignalAndGivesTheModeBack) {
  const Case cases[] = {{"SIGTERM, then the deadline", SIGTERM, 0},
                        {"SIGHUP, then the deadline", SIGHUP, 0},
                        {"SIGINT, then SIGTERM", SIGINT, SIGTERM},
                        {"SIGTERM, then SIGHUP", SIGTERM, SIGHUP}};
  TwoModeDisplay display;
  ASSERT_TRUE(display.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
      close(pipe[0]);
      toTest = pipe[1];
      RunStubbornProgram();
    }
    close(pipe[1]);
    ASSERT_EQ(Heard(pipe[0], 30), 'R') << "the child did not come up";
    EXPECT_EQ(display.Running(), "800x600");
    auto asked = std::chrono::steady_clock::now();
    kill(child, c.first);
    EXPECT_EQ(Heard(pipe[0], 30), 'C') << "the window was not asked to close";
    if (c.second) kill(child, c.second);
    int status = 0;
    EXPECT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 40))
        << "the program was not ended";
    if (!c.second) {
      // The deadline is five seconds: not one, not twenty-five (slack for a loaded machine).
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      EXPECT_GE(took, 4.0) << "ended before the deadline";
      EXPECT_LE(took, 12.0) << "the deadline came late";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (c.second ? c.second : c.first))
        << "it ends as the signal that ended it ends a process: status " << status;
    EXPECT_TRUE(WaitUntil([&] { return display.Running() == "1280x1024"; }, 10))
        << "the display runs " << display.Running();
    if (!WIFSIGNALED(status) && !WIFEXITED(status)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(pipe[0]);
  }
}

HWND older = nullptr, newer = nullptr;

// Says which of the two windows was asked to close: 'O' the older, 'N' the newer.
LRESULT CALLBACK TellingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    char said = window == newer ? 'N' : window == older ? 'O' : '?';
    (void)!write(toTest, &said, 1);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The child: two shown top-level windows, the older made first, taking their messages.
[[noreturn]] void RunTwoWindows() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = TellingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Two";
  RegisterClassA(&wc);
  older = CreateWindowExA(0, "Two", "older", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                          wc.hInstance, nullptr);
  newer = CreateWindowExA(0, "Two", "newer", WS_POPUP, 300, 0, 200, 100, nullptr, nullptr,
                          wc.hInstance, nullptr);
  if (!older || !newer) _exit(3);
  // The newer is shown first: "newest" is the order the windows were made in.
  ShowWindow(newer, SW_SHOW);
  ShowWindow(older, SW_SHOW);
  char ready = 'R';
  (void)!write(toTest, &ready, 1);
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    SDL_Delay(5);
  }
}

TEST(CloseRequestTest, WithTwoWindowsShownTheRequestReachesTheNewest) {
  TwoModeDisplay display;
  ASSERT_TRUE(display.ok());
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    toTest = pipe[1];
    RunTwoWindows();
  }
  close(pipe[1]);
  ASSERT_EQ(Heard(pipe[0], 30), 'R') << "the child did not come up";
  kill(child, SIGTERM);
  EXPECT_EQ(Heard(pipe[0], 30), 'N') << "the newest window was not the one asked to close";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipe[0]);
}

}  // namespace
