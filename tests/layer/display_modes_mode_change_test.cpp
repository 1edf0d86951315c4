// Contract tests of display-mode changes on private virtual displays: the modes a display has are
// granted (ChangeDisplaySettingsA succeeds) and really switched to, the others refused, and the
// desktop mode comes back after the reset call and whenever the process ends.
//
// Xvfb (xorg-server 21.1) offers RandR with one output, "screen", whose only mode is the size the
// server was started with. A client can add modes to it (RRCreateMode, RRAddOutputMode); they live
// while that client stays connected, and switching the CRTC to one of them really changes the
// screen, its size included. Without added modes a display grants exactly its own mode.
#include <gtest/gtest.h>
// GoogleTest before Xlib, whose macros would break its templates.
// clang-format off
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/faults.h"
#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/children.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/window_manager.h"
#include "support/xvfb.h"

namespace {

using testing_support::ModeControl;
using testing_support::RunCapture;
using testing_support::VirtualDisplay;
using testing_support::WindowManager;

WPARAM lastSizeType = ~WPARAM(0);

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) lastSizeType = wParam;
  return DefWindowProcA(window, message, wParam, lParam);
}

DEVMODEA Mode(int width, int height, int bits) {
  DEVMODEA dm;
  std::memset(&dm, 0, sizeof dm);
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = width;
  dm.dmPelsHeight = height;
  dm.dmBitsPerPel = bits;
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  return dm;
}

// The screen's size as a new client sees it.
std::string NewClientsScreen(const std::string& name) {
  std::string info = RunCapture("xdpyinfo | grep dimensions:", name);
  int width = 0, height = 0;
  std::sscanf(info.c_str(), " dimensions: %dx%d", &width, &height);
  return std::to_string(width) + "x" + std::to_string(height);
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display = std::make_unique<VirtualDisplay>("1280x1024x24");
    ASSERT_TRUE(display->ok());
    display->Use();
    control = std::make_unique<ModeControl>(display->name());
    ASSERT_TRUE(control->ok());
    control->Add(800, 600);
    control->Add(640, 480);
    instance = GetModuleHandleA(nullptr);
    faults::Clear();
  }
  void TearDown() override {
    faults::Clear();
    ChangeDisplaySettingsA(nullptr, 0);
    for (HWND w : layer::AllWindows()) DestroyWindow(w);
    UnregisterClassA("DisplayTestClass", instance);
    layer::VideoShutdown();
    control.reset();
    display.reset();
  }
  void Register() {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "DisplayTestClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  HWND Popup(int width, int height) {
    return CreateWindowExA(WS_EX_APPWINDOW, "DisplayTestClass", "Fullscreen", WS_POPUP, 0, 0, width,
                           height, nullptr, nullptr, instance, nullptr);
  }
  // Window creation's fullscreen path: the mode, then a shown popup window.
  LONG GoFullscreen(int width, int height, int bits, HWND* window) {
    DEVMODEA dm = Mode(width, height, bits);
    LONG result = ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
    *window = Popup(width, height);
    ShowWindow(*window, SW_SHOW);
    SetForegroundWindow(*window);
    SetFocus(*window);
    return result;
  }

  // Under a window manager: the fullscreen window w takes the keyboard, then another program's
  // window takes the focus. True once the desktop has its own mode back and the program heard of
  // a minimised size.
  bool LoseTheFocus(HWND w) {
    // The window has the keyboard once SDL has taken the focus the manager gave it.
    MSG msg;
    SDL_Window* native = layer::FindWindow(w)->native;
    for (int i = 0; i < 300 && SDL_GetKeyboardFocus() != native; ++i) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      SDL_Delay(10);
    }
    EXPECT_EQ(SDL_GetKeyboardFocus(), native);
    EXPECT_EQ(control->Running(), "800x600");
    std::string other = std::to_string(control->OtherProgramsWindow());
    bool restored = false, minimized = false;
    for (int i = 0; i < 300 && !(restored && minimized); ++i) {
      // Asked again now and then: the manager may not have taken the new window on at first.
      if (i % 50 == 0) RunCapture("xdotool windowactivate " + other + " 2>&1", display->name());
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      restored = control->Running() == "1280x1024";
      minimized = lastSizeType == SIZE_MINIMIZED;
      SDL_Delay(10);
    }
    EXPECT_TRUE(restored) << control->Running();
    EXPECT_TRUE(minimized) << "the program hears of it as a minimised size";
    return restored && minimized;
  }

  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<ModeControl> control;
  HINSTANCE instance = nullptr;
};

// Every resolution of the display at 32 and at 16 bits, as the Win32 implementations on X
// list them, whatever depth the display runs; the current mode at its real depth.
TEST_F(DisplayTest, EnumeratesTheDisplaysResolutionsAtBothDepthsAndTheCurrentMode) {
  DEVMODEA dm;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmPelsWidth, 1280u);
  EXPECT_EQ(dm.dmPelsHeight, 1024u);
  EXPECT_EQ(dm.dmBitsPerPel, 32u) << "24 deep in 32-bit pixels";
  EXPECT_EQ(dm.dmSize, sizeof dm);
  std::string listed;
  DWORD i = 0;
  while (EnumDisplaySettingsA(nullptr, i, &dm)) {
    listed += std::to_string(dm.dmPelsWidth) + "x" + std::to_string(dm.dmPelsHeight) + "x" +
              std::to_string(dm.dmBitsPerPel) + " ";
    ++i;
  }
  EXPECT_EQ(listed, "1280x1024x32 1280x1024x16 800x600x32 800x600x16 640x480x32 640x480x16 ");
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, i, &dm));
}

TEST_F(DisplayTest, GrantedModeMakesThePopupARealFullscreenWindowUntilTheResetCall) {
  Register();
  ASSERT_EQ(control->Running(), "1280x1024");
  HWND w = nullptr;
  ASSERT_EQ(GoFullscreen(800, 600, 32, &w), DISP_CHANGE_SUCCESSFUL);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(control->Running(), "800x600") << "the display really runs the mode";
  EXPECT_EQ(NewClientsScreen(display->name()), "800x600");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  DEVMODEA current;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(current.dmPelsWidth, 800u);
  EXPECT_TRUE(SDL_GetWindowFlags(layer::FindWindow(w)->native) & SDL_WINDOW_FULLSCREEN);
  RECT r{};
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);

  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(control->Running(), "1280x1024") << "the desktop mode is back";
  EXPECT_EQ(NewClientsScreen(display->name()), "1280x1024");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(control->Running(), "1280x1024");
}

// A resolution the display has is granted at 16 bits on this 24-bit display, and the display
// really runs it; the pixel format then still follows what was asked.
TEST_F(DisplayTest, SixteenBitsAreGrantedAtAResolutionTheDisplayHas) {
  Register();
  HWND w = nullptr;
  ASSERT_EQ(GoFullscreen(800, 600, 16, &w), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(control->Running(), "800x600");
  EXPECT_TRUE(SDL_GetWindowFlags(layer::FindWindow(w)->native) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(control->Running(), "1280x1024");
  EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(DisplayTest, ModesTheDisplayLacksAreRefusedAndNothingChanges) {
  Register();
  struct Case {
    int width, height, bits;
  };
  // A resolution it lacks at either depth, and a depth it neither runs nor offers.
  const Case cases[] = {
      {1024, 768, 32}, {1024, 768, 16}, {800, 600, 24}, {800, 600, 8}, {800, 601, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                 std::to_string(c.bits));
    DEVMODEA dm = Mode(c.width, c.height, c.bits);
    EXPECT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    HWND w = Popup(c.width, c.height);
    ShowWindow(w, SW_SHOW);
    EXPECT_FALSE(SDL_GetWindowFlags(layer::FindWindow(w)->native) & SDL_WINDOW_FULLSCREEN)
        << "no mode was granted, so the popup is an ordinary window";
    EXPECT_EQ(control->Running(), "1280x1024");
    DestroyWindow(w);
  }
}

TEST_F(DisplayTest, InjectedFaultFailsTheChangeAndGrantsNothing) {
  Register();
  faults::FailNext(faults::ChangeDisplaySettingsA_);
  HWND w = nullptr;
  EXPECT_EQ(GoFullscreen(800, 600, 32, &w), DISP_CHANGE_FAILED);
  EXPECT_EQ(control->Running(), "1280x1024");
  EXPECT_FALSE(SDL_GetWindowFlags(layer::FindWindow(w)->native) & SDL_WINDOW_FULLSCREEN);
  EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(DisplayTest, OnlyOnePopupTakesTheGrantedMode) {
  Register();
  HWND first = nullptr;
  ASSERT_EQ(GoFullscreen(640, 480, 32, &first), DISP_CHANGE_SUCCESSFUL);
  HWND second = Popup(200, 100);
  ShowWindow(second, SW_SHOW);
  EXPECT_TRUE(SDL_GetWindowFlags(layer::FindWindow(first)->native) & SDL_WINDOW_FULLSCREEN);
  EXPECT_FALSE(SDL_GetWindowFlags(layer::FindWindow(second)->native) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(control->Running(), "640x480");
  ChangeDisplaySettingsA(nullptr, 0);
  EXPECT_EQ(control->Running(), "1280x1024");
}

// As on Windows with a temporary mode, a fullscreen window that loses the focus to another
// program is minimised and the desktop gets its own mode back.
TEST_F(DisplayTest, FullscreenWindowLosingTheFocusIsMinimisedAndTheDesktopModeComesBack) {
  WindowManager manager(display->name());
  if (!manager.ok()) GTEST_SKIP() << "needs openbox (Debian package openbox)";
  Register();
  HWND w = nullptr;
  ASSERT_EQ(GoFullscreen(800, 600, 32, &w), DISP_CHANGE_SUCCESSFUL);
  LoseTheFocus(w);
}

// The reset call after the focus went away: the desktop has its mode already, and a mode the user
// set since is the user's, which the call leaves alone.
TEST_F(DisplayTest, TheResetCallLeavesAModeTheUserSetAfterTheFocusWentAway) {
  WindowManager manager(display->name());
  if (!manager.ok()) GTEST_SKIP() << "needs openbox (Debian package openbox)";
  Register();
  HWND w = nullptr;
  ASSERT_EQ(GoFullscreen(800, 600, 32, &w), DISP_CHANGE_SUCCESSFUL);
  ASSERT_TRUE(LoseTheFocus(w));
  RunCapture("xrandr --output screen --mode 640x480_test 2>&1", display->name());
  ASSERT_TRUE(testing_support::WaitUntil([&] { return control->Running() == "640x480"; }, 10))
      << control->Running();
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(control->Running(), "640x480") << "the reset call took the user's mode away";
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(control->Running(), "640x480");
}

// How a process that went fullscreen ends; the desktop mode is back afterwards, every time.
struct Ending {
  const char* name;
  int signal;  // 0: a normal exit
};

TEST_F(DisplayTest, GrantedModeDoesNotOutliveTheProcess) {
  const Ending endings[] = {
      {"exit", 0},
      {"SIGTERM", SIGTERM},
      {"SIGINT", SIGINT},
      // SIGKILL cannot be caught: the layer's guardian, a process it forked for this, puts the
      // mode back.
      {"SIGKILL", SIGKILL},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      Register();
      HWND w = nullptr;
      if (GoFullscreen(800, 600, 32, &w) != DISP_CHANGE_SUCCESSFUL) _exit(3);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(4);
      if (e.signal == 0) {
        if (read(go[0], &byte, 1) != 1) _exit(5);
        std::exit(0);
      }
      for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        SDL_Delay(10);
      }
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child went fullscreen";
    close(ready[0]);
    EXPECT_EQ(control->Running(), "800x600");
    if (e.signal)
      kill(child, e.signal);
    else
      EXPECT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (e.signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the process ends as the signal ends it";
      EXPECT_EQ(WTERMSIG(status), e.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The guardian restores once the process is gone, a moment after the wait returns.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return control->Running() == "1280x1024"; }, 5))
        << control->Running();
    EXPECT_EQ(NewClientsScreen(display->name()), "1280x1024");
    control->Reset();
  }
}

// A fork of a fullscreen process (without exec) is not that process: its end restores nothing,
// and its living on does not keep the guardian from restoring once the process itself is gone.
TEST_F(DisplayTest, AForkOfTheProcessNeitherRestoresNorHoldsTheGuardianBack) {
  // The fork left behind by the killed process comes to this one, to be reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Register();
    HWND w = nullptr;
    if (GoFullscreen(800, 600, 32, &w) != DISP_CHANGE_SUCCESSFUL) _exit(3);
    pid_t ended = fork();  // ends by a signal the layer handles
    if (ended == 0) {
      raise(SIGTERM);
      _exit(9);
    }
    int status = 0;
    waitpid(ended, &status, 0);
    pid_t lives = fork();  // holds everything the process held, until killed
    if (lives == 0) {
      for (;;) pause();
    }
    int report[2] = {lives, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
    if (write(ready[1], report, sizeof report) != sizeof report) _exit(4);
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      SDL_Delay(10);
    }
  }
  close(ready[1]);
  int report[2] = {0, 0};
  ASSERT_EQ(read(ready[0], report, sizeof report), static_cast<ssize_t>(sizeof report))
      << "the child went fullscreen and forked";
  close(ready[0]);
  EXPECT_EQ(report[1], SIGTERM) << "the fork died of its signal";
  EXPECT_EQ(control->Running(), "800x600") << "the fork's end left the mode alone";
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(testing_support::WaitUntil([&] { return control->Running() == "1280x1024"; }, 5))
      << "the guardian waits for the fork, which lives on: " << control->Running();
  kill(report[0], SIGKILL);
  EXPECT_EQ(waitpid(report[0], nullptr, 0), report[0]);
}

// The guardian of a fullscreen process ends, restoring nothing, when the display itself goes away,
// though the process lives on.
TEST_F(DisplayTest, TheGuardianEndsWhenTheDisplayGoesAway) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the guardian comes to this process
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Register();
    HWND w = nullptr;
    if (GoFullscreen(800, 600, 32, &w) != DISP_CHANGE_SUCCESSFUL) _exit(3);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    for (;;) pause();  // never touches the display again, so its end does not end the process
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child went fullscreen";
  close(ready[0]);
  std::vector<pid_t> guardians = testing_support::ChildrenNamed("crs-mode-guard");
  ASSERT_EQ(guardians.size(), 1u);
  control.reset();
  display.reset();  // the X server is stopped
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return waitpid(guardians[0], nullptr, WNOHANG) == guardians[0]; }, 10))
      << "the guardian outlives the display";
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the process itself lives on";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The result of a mode request on a display started in one given mode, asked in a child process
// so that each case has a display of its own.
LONG AskOnDisplay(const std::string& screen, int width, int height, int bits) {
  VirtualDisplay own(screen);
  if (!own.ok()) return 99;
  pid_t child = fork();
  if (child == 0) {
    own.Use();
    DEVMODEA dm = Mode(width, height, bits);
    _exit(10 + ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) - 10 : 98;
}

// A display started in one mode grants that resolution, at 16 and at 32 bits whatever depth it
// runs, and nothing else.
TEST(DisplayModeTest, ADisplayStartedInOneModeGrantsThatResolutionAtEitherDepth) {
  struct Case {
    const char* screen;
    int width, height, bits;
    LONG expected;
  };
  const Case cases[] = {
      {"800x600x24", 800, 600, 32, DISP_CHANGE_SUCCESSFUL},
      {"800x600x24", 1024, 768, 32, DISP_CHANGE_BADMODE},
      {"800x600x24", 800, 600, 16, DISP_CHANGE_SUCCESSFUL},
      {"800x600x24", 800, 600, 8, DISP_CHANGE_BADMODE},
      {"1024x768x16", 1024, 768, 16, DISP_CHANGE_SUCCESSFUL},
      {"1024x768x16", 1024, 768, 32, DISP_CHANGE_SUCCESSFUL},
      {"1024x768x16", 800, 600, 16, DISP_CHANGE_BADMODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " asked " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + "x" + std::to_string(c.bits));
    EXPECT_EQ(AskOnDisplay(c.screen, c.width, c.height, c.bits), c.expected);
  }
}

}  // namespace
