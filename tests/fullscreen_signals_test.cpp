// The program in a granted fullscreen mode gives the display back in its desktop mode however it
// ends: Escape, SIGTERM, or Ctrl-C (SIGINT to its process group, as a terminal sends it). The
// built program runs on a private 16-bit virtual display whose mode list has 800x600 beside the
// 1280x1024 desktop, so that the dialog's own choice (800x600, 16 bpp) with Fullscreen checked is
// granted and the switch can be seen in the display's RandR state.
#include <gtest/gtest.h>
// GoogleTest before Xlib, whose macros would break its templates.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/input_ready.h"
#include "support/temp_dir.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunCapture;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;

// A client of the test's own that adds modes to the virtual display (they live while it stays
// connected) and reads what the display runs.
class Modes {
 public:
  explicit Modes(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
  ~Modes() {
    if (x_) XCloseDisplay(x_);
  }
  bool ok() const { return x_ != nullptr; }

  void Add(int width, int height) { testing_support::AddOutputMode(x_, width, height); }

  // The size of the mode the display's CRTC runs, and the size of its screen.
  std::string Running() {
    XWindowAttributes root;
    XGetWindowAttributes(x_, DefaultRootWindow(x_), &root);
    return testing_support::RunningMode(x_) + " on a " + std::to_string(root.width) + "x" +
           std::to_string(root.height) + " screen";
  }

 private:
  Display* x_;
};

const char kDesktop[] = "1280x1024 on a 1280x1024 screen";

struct Ending {
  const char* name;
  int signal;    // 0: Escape
  bool toGroup;  // sent to the process group, as a terminal's Ctrl-C is
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class FullscreenSignalsTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok());
    display.Use();  // for the program and for every xdotool the test runs
    modes = std::make_unique<Modes>(display.name());
    ASSERT_TRUE(modes->ok());
    modes->Add(800, 600);
    modes->Add(640, 480);
    ASSERT_EQ(modes->Running(), kDesktop);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void Start() {
    std::string program = CRS_BINARY_DIR "/catmull-rom-spline";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);  // a group of its own, like a job a shell starts
      setenv("DISPLAY", display.name().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    setpgid(pid, pid);
  }

  std::string Find(const std::string& how) {
    std::string found;
    WaitUntil(
        [&] {
          found = RunCapture("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                 " " + how + " 2>/dev/null | head -n1",
                             display.name());
          while (!found.empty() && found.back() == '\n') found.pop_back();
          return !found.empty() || waitpid(pid, nullptr, WNOHANG) != 0;
        },
        30);
    return found;
  }

  void Keys(const std::string& window, const std::string& keys) {
    std::string why;
    if (!testing_support::WaitForInput(window, 20, true, display.name(), &why)) {
      ADD_FAILURE() << "window " << window << " cannot take input: " << why;
      return;
    }
    RunCapture("timeout 30 xdotool key --delay 30 " + keys, display.name());
  }

  // Waits for the program to end; false when it had not within the limit.
  bool Ended(int* status) {
    if (!WaitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, 30)) return false;
    pid = -1;
    return true;
  }

  VirtualDisplay display{"1280x1024x16"};
  std::unique_ptr<Modes> modes;
  TempWorkingDirectory dir;
  pid_t pid = -1;
};

TEST_P(FullscreenSignalsTest, TheDesktopModeComesBackWhenTheProgramEnds) {
  const Ending& ending = GetParam();
  Start();
  std::string dialog = Find("--classname '^#32770$'");
  ASSERT_FALSE(dialog.empty()) << "no start-up dialog\n" << ReadFile("output.txt");
  // Fullscreen is the third tab stop after Cancel and Run; Shift+Tab goes back to Run.
  Keys(dialog, "Tab Tab space shift+Tab Return");
  std::string window = Find("--classname '^TalvoRig$'");
  ASSERT_FALSE(window.empty()) << "no window\n" << ReadFile("output.txt");
  EXPECT_TRUE(WaitUntil([&] { return modes->Running() == "800x600 on a 800x600 screen"; }, 20))
      << "the display runs " << modes->Running() << ", not the granted 800x600";
  // Running: the window is made, and a few frames are drawn in the mode before the end.
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile("log.html").find("OpenGL window created") != std::string::npos; }, 20))
      << ReadFile("log.html");
  Keys(window, "Right Up");

  if (ending.signal == 0) {
    Keys(window, "Escape");
  } else {
    kill(ending.toGroup ? -pid : pid, ending.signal);
  }
  int status = 0;
  ASSERT_TRUE(Ended(&status)) << "the program did not end\n" << ReadFile("output.txt");
  if (ending.signal == 0) {
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile("output.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile("output.txt");
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ends as the signal ends a process\n"
                                     << ReadFile("output.txt");
    EXPECT_EQ(WTERMSIG(status), ending.signal);
  }
  EXPECT_EQ(modes->Running(), kDesktop) << "the display is back in its desktop mode";

  std::string log = ReadFile("log.html");
  EXPECT_EQ(log.find("not supported"), std::string::npos) << "the mode was granted";
  if (ending.signal == 0) {
    EXPECT_NE(log.find("Fullscreen mode released"), std::string::npos);
  }
  EXPECT_EQ(log.substr(log.size() > 18 ? log.size() - 18 : 0), "\r\n</BODY>\r\n</HTML>");
  std::string output = ReadFile("output.txt");
  EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Endings, FullscreenSignalsTest,
                         ::testing::Values(Ending{"Escape", 0, false},
                                           Ending{"SIGTERM", SIGTERM, false},
                                           Ending{"CtrlC", SIGINT, true}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
