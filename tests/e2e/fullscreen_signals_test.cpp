// The program in a granted fullscreen mode gives the display back in its desktop mode however it
// ends: Escape, a first SIGTERM, SIGHUP or Ctrl-C (a close request: the orderly shutdown, status
// 0), every other signal whose default action ends a process (the process still dies of it), two
// close signals together (the second ends it at once), SIGKILL (its guardian, the process the layer
// forks in fullscreen for this, puts the mode back), Escape after the guardian was killed (another
// takes over); the desktop comes back as it was recorded before the switch, its mode and its screen
// size (a screen larger than its mode too), and a mode the user set after the program gave the
// desktop back is left alone. A windowed run starts no guardian at all. The built program runs on a
// private 16-bit virtual display whose mode list has 800x600 and 640x480 beside the 1280x1024
// desktop, so that the dialog's own choice (800x600, 16 bpp) with Fullscreen checked is granted and
// the switch can be seen in the display's RandR state. The test is its processes' subreaper, so the
// guardian, forked away from the program, becomes its child: it can be found, killed, and seen to
// end. With CRS_DISPLAY_MODES=emulated the display's mode never changes, whatever the ending, and
// no guardian is started.
#include <gtest/gtest.h>
// GoogleTest before Xlib, whose macros would break its templates.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/children.h"
#include "support/input_ready.h"
#include "support/temp_dir.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/window_manager.h"
#include "support/xvfb.h"

namespace {

using testing_support::ModeControl;
using testing_support::ReadFile;
using testing_support::RunCapture;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;
using testing_support::WindowManager;

const char kDesktop[] = "1280x1024 on a 1280x1024 screen";
const char kFullscreen[] = "800x600 on a 800x600 screen";

// What happens while the program runs fullscreen, before it is ended.
enum class Before {
  kNothing,
  kGuardianKilled,  // the guardian is killed on its own first
  kLargerScreen,    // (before the start) the desktop runs 640x480 on a 1280x1024 screen
  kUserChange,      // under a window manager: the focus goes to another program, which gives the
                    // desktop its mode back, and the user then sets 640x480 with xrandr
};

struct Ending {
  const char* name;
  std::vector<int> signals;  // sent back to back; none: Escape
  bool toGroup = false;      // sent to the process group, as a terminal's Ctrl-C is
  bool fullscreen = true;
  Before before = Before::kNothing;
  int runs = 1;
  bool emulated = false;  // CRS_DISPLAY_MODES=emulated: the display's mode never changes
};

Ending Escape(const char* name, Before before = Before::kNothing, bool fullscreen = true) {
  Ending e{name, {}};
  e.before = before;
  e.fullscreen = fullscreen;
  return e;
}
Ending Signals(const char* name, std::vector<int> signals, int runs = 1,
               Before before = Before::kNothing) {
  Ending e{name, std::move(signals)};
  e.runs = runs;
  e.before = before;
  return e;
}

// The same ending with the mode emulated.
Ending Emulated(Ending e) {
  e.emulated = true;
  return e;
}

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

// A handler for `signal` installed before main: the sanitizers' (for SIGSEGV, SIGBUS, SIGFPE in
// the test build). The program, built the same way and started with the same environment, has
// it too and must end as that handler ends it.
bool HandledBeforeMain(int signal) {
  struct sigaction a;
  sigaction(signal, nullptr, &a);
  if (a.sa_flags & SA_SIGINFO) return a.sa_sigaction != nullptr;
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

bool IsCloseSignal(int signal) {
  return signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
}

// The guardians of the program, which this process adopts.
std::vector<pid_t> Guardians() {
  return testing_support::ChildrenNamed("crs-mode-guard");
}

class FullscreenSignalsTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    // Orphans of the program (its guardian) become this process's children.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(display.ok());
    display.Use();  // for the program and for every xdotool the test runs
    modes = std::make_unique<ModeControl>(display.name());
    ASSERT_TRUE(modes->ok());
    modes->Add(800, 600);
    modes->Add(640, 480);
    ASSERT_EQ(Running(), kDesktop);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (pid_t guardian : Guardians()) {
      kill(guardian, SIGKILL);
      waitpid(guardian, nullptr, 0);
    }
  }

  void Start(bool emulated = false) {
    std::string program = CRS_BINARY_DIR "/catmull-rom-spline";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);  // a group of its own, like a job a shell starts
      setenv("DISPLAY", display.name().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      if (emulated) setenv("CRS_DISPLAY_MODES", "emulated", 1);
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

  // The size of the mode the display runs, and the size of its screen.
  std::string Running() const { return modes->Running() + " on a " + modes->Screen() + " screen"; }

  // Sets the display's first output to `mode` with xrandr, as a user would, and waits until the
  // display runs `expected`.
  bool UserSets(const std::string& arguments, const std::string& expected) {
    RunCapture("xrandr --output screen " + arguments + " 2>&1", display.name());
    return WaitUntil([&] { return Running() == expected; }, 10);
  }

  // One run of the program, from its start to the desktop it leaves behind.
  void Run(const Ending& ending, const std::string& desktop) {
    Start(ending.emulated);
    std::string dialog = Find("--name '^catmull-rom-spline$'");
    ASSERT_FALSE(dialog.empty()) << "no start-up dialog\n" << ReadFile("output.txt");
    // Shift+Tab goes from Cancel back to the last tab stop, Fullscreen; Enter there presses Run.
    Keys(dialog, ending.fullscreen ? "shift+Tab space Return" : "Tab Return");
    std::string window = Find("--name '^Catmull-Rom Spline$'");
    ASSERT_FALSE(window.empty()) << "no window\n" << ReadFile("output.txt");
    if (ending.fullscreen && !ending.emulated) {
      EXPECT_TRUE(WaitUntil([&] { return Running() == kFullscreen; }, 20))
          << "the display runs " << Running() << ", not the granted 800x600";
    }
    // Running: the window is made, and a few frames are drawn in the mode before the end.
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile("log.html").find("OpenGL window created") != std::string::npos; },
        20))
        << ReadFile("log.html");
    Keys(window, "Right Up");

    // The guardian is there from the granted change on, and only then.
    // An emulated mode changes nothing, so there is nothing to guard.
    bool guarded = ending.fullscreen && !ending.emulated;
    std::vector<pid_t> guardians = Guardians();
    ASSERT_EQ(guardians.size(), guarded ? 1u : 0u);
    pid_t guardian = guarded ? guardians[0] : -1;
    if (!ending.fullscreen) {
      EXPECT_EQ(Running(), desktop) << "no mode was asked for";
    } else if (ending.emulated) {
      EXPECT_EQ(Running(), desktop) << "the mode is emulated: the display keeps its own";
    }

    if (ending.before == Before::kGuardianKilled) {
      ASSERT_EQ(kill(guardian, SIGKILL), 0);
      ASSERT_EQ(waitpid(guardian, nullptr, 0), guardian);
      // Another takes over while the mode is granted.
      ASSERT_TRUE(WaitUntil([&] { return Guardians().size() == 1; }, 10))
          << "no guardian took over\n"
          << ReadFile("output.txt");
      guardian = Guardians()[0];
    } else if (ending.before == Before::kUserChange) {
      // The user goes to another program's window. SDL passes over a focus change that comes
      // right after a mode change, so the focus goes back and forth until the program has
      // given the desktop its mode back.
      std::string other = std::to_string(modes->OtherProgramsWindow());
      EXPECT_TRUE(WaitUntil(
          [&] {
            RunCapture("timeout 5 xdotool windowactivate --sync " + window +
                           " windowactivate --sync " + other + " 2>&1",
                       display.name());
            return WaitUntil([&] { return Running() == kDesktop; }, 1);
          },
          20))
          << "the focus went to another program, and the desktop mode is back: " << Running()
          << "\n"
          << ReadFile("output.txt");
      ASSERT_TRUE(UserSets("--mode 640x480_test", desktop)) << Running();
    }

    // A first SIGTERM, SIGHUP or SIGINT asks the program to close; several signals come
    // together: the program is stopped while they are sent, so that the first has not been acted
    // on when the second comes.
    bool closeRequest = ending.signals.size() == 1 && IsCloseSignal(ending.signals[0]);
    if (ending.signals.empty()) {
      Keys(window, "Escape");
    } else if (ending.signals.size() == 1) {
      kill(ending.toGroup ? -pid : pid, ending.signals[0]);
    } else {
      int stopped = 0;
      kill(pid, SIGSTOP);
      ASSERT_EQ(waitpid(pid, &stopped, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(stopped));
      for (int signal : ending.signals) kill(ending.toGroup ? -pid : pid, signal);
      kill(pid, SIGCONT);
    }
    int status = 0;
    ASSERT_TRUE(Ended(&status)) << "the program did not end\n" << ReadFile("output.txt");
    std::string output = ReadFile("output.txt");
    bool chained = false;
    if (ending.signals.empty() || closeRequest) {
      ASSERT_TRUE(WIFEXITED(status)) << output;
      EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    } else if (ending.signals.size() == 1 && HandledBeforeMain(ending.signals[0])) {
      // The handler that was there first ends the process, as without the layer: the
      // sanitizer's report of a deadly signal, then its exit status.
      chained = true;
      ASSERT_TRUE(WIFEXITED(status)) << output;
      EXPECT_NE(WEXITSTATUS(status), 0) << output;
      EXPECT_NE(output.find("DEADLYSIGNAL"), std::string::npos) << output;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the program ends as the signal ends a process\n"
                                       << output;
      bool sent = false;
      for (int signal : ending.signals) sent = sent || WTERMSIG(status) == signal;
      EXPECT_TRUE(sent) << "died of " << WTERMSIG(status);
    }
    // The guardian ends once the program has, having restored or not: nothing changes the
    // display after it.
    if (guardian > 0) {
      EXPECT_TRUE(WaitUntil([&] { return waitpid(guardian, nullptr, WNOHANG) == guardian; }, 10))
          << "the guardian outlives the program";
    }
    EXPECT_TRUE(WaitUntil([&] { return Running() == desktop; }, 5))
        << "the display runs " << Running() << ", not " << desktop << "\n"
        << ReadFile("output.txt");
    EXPECT_TRUE(Guardians().empty()) << "a guardian was started, or is left";

    std::string log = ReadFile("log.html");
    EXPECT_EQ(log.find("not supported"), std::string::npos) << "the mode was granted";
    if (ending.signals.empty() || closeRequest) {
      EXPECT_NE(log.find(ending.fullscreen ? "Fullscreen mode released" : "Window Destroyed"),
                std::string::npos);
      EXPECT_NE(log.find("Shutting Down Log"), std::string::npos) << "the whole shutdown ran";
    }
    EXPECT_EQ(log.substr(log.size() > 18 ? log.size() - 18 : 0), "\r\n</BODY>\r\n</HTML>");
    if (!chained) {
      EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
      EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }
  }

  VirtualDisplay display{"1280x1024x16"};
  std::unique_ptr<ModeControl> modes;
  TempWorkingDirectory dir;
  pid_t pid = -1;
};

TEST_P(FullscreenSignalsTest, TheDesktopModeComesBackWhenTheProgramEnds) {
  const Ending& ending = GetParam();
  std::string desktop = kDesktop;
  std::unique_ptr<WindowManager> manager;
  if (ending.before == Before::kLargerScreen) {
    desktop = "640x480 on a 1280x1024 screen";
    ASSERT_TRUE(UserSets("--mode 640x480_test --fb 1280x1024", desktop)) << Running();
  } else if (ending.before == Before::kUserChange) {
    manager = std::make_unique<WindowManager>(display.name());
    if (!manager->ok()) GTEST_SKIP() << "needs openbox (Debian package openbox)";
    desktop = "640x480 on a 640x480 screen";
  }
  for (int run = 0; run < ending.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1) + " of " + std::to_string(ending.runs));
    Run(ending, desktop);
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FullscreenSignalsTest,
    ::testing::Values(
        Escape("Escape"), Signals("SIGTERM", {SIGTERM}), Ending{"CtrlC", {SIGINT}, true},
        Signals("SIGHUP", {SIGHUP}), Signals("SIGSEGV", {SIGSEGV}), Signals("SIGABRT", {SIGABRT}),
        Signals("SIGQUIT", {SIGQUIT}), Signals("SIGKILL", {SIGKILL}), Signals("SIGBUS", {SIGBUS}),
        Signals("SIGFPE", {SIGFPE}), Signals("SIGILL", {SIGILL}), Signals("SIGTRAP", {SIGTRAP}),
        Signals("SIGSYS", {SIGSYS}), Signals("SIGUSR1", {SIGUSR1}), Signals("SIGUSR2", {SIGUSR2}),
        Signals("SIGALRM", {SIGALRM}), Signals("SIGPIPE", {SIGPIPE}), Signals("SIGXCPU", {SIGXCPU}),
        Signals("SIGXFSZ", {SIGXFSZ}), Signals("SIGVTALRM", {SIGVTALRM}),
        Signals("SIGPROF", {SIGPROF}), Signals("TermThenHup", {SIGTERM, SIGHUP}, 10),
        Signals("HupThenTerm", {SIGHUP, SIGTERM}, 10),
        Signals("TermThenInt", {SIGTERM, SIGINT}, 10),
        Escape("EscapeAfterTheGuardianWasKilled", Before::kGuardianKilled),
        // Without a guardian, the signal handler's own restore is the only one there is: by the
        // default action and by the sanitizer's handler it hands on to.
        Signals("SigtermAfterTheGuardianWasKilled", {SIGTERM}, 1, Before::kGuardianKilled),
        Signals("SigsegvAfterTheGuardianWasKilled", {SIGSEGV}, 1, Before::kGuardianKilled),
        Escape("Windowed", Before::kNothing, false),
        Escape("EscapeWithTheScreenLargerThanItsMode", Before::kLargerScreen),
        Signals("SigkillWithTheScreenLargerThanItsMode", {SIGKILL}, 1, Before::kLargerScreen),
        Signals("SigtermAfterTheUserChangedTheMode", {SIGTERM}, 1, Before::kUserChange),
        Emulated(Escape("EmulatedEscape")), Emulated(Signals("EmulatedSigterm", {SIGTERM})),
        Emulated(Signals("EmulatedSigkill", {SIGKILL})),
        Emulated(Signals("EmulatedSigsegv", {SIGSEGV}))),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
