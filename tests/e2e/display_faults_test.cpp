// The display mode and the display connection when the X server, another client, a second
// instance or the process's limits join in: another client destroys the program's window; two
// instances end in every order and way; the user sets a mode of their own (another refresh rate
// too) before the end; the server is stopped while the program ends; the guardian (the process
// the layer forks in fullscreen to put the desktop's mode back should the program die) cannot be
// started, or dies; the connection is lost; DISPLAY names a listener that never answers, or the
// second screen of a display; the screen is smaller than the dialog. Each row checks what the
// display runs afterwards, how the process ended and the log's bytes.
//
// The built program runs on a private 16-bit virtual display whose mode list has 800x600 (at 60
// and at 75 Hz) and 640x480 beside the 1280x1024 desktop; the dialog's own choice (800x600, 16
// bpp) with Fullscreen checked is granted, at 75 Hz. The test is its processes' subreaper, so the
// guardians, forked away from the programs, become its children.
#include <gtest/gtest.h>
// GoogleTest before Xlib, whose macros would break its templates.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/children.h"
#include "support/desktop_record.h"
#include "support/input_ready.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testing_support::DesktopRecord;
using testing_support::ModeControl;
using testing_support::ReadFile;
using testing_support::ReadLogLines;
using testing_support::RunCapture;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;

const char kDesktop[] = "1280x1024_test? on a 1280x1024 screen";

// How one instance is started.
struct Start {
  std::string screen;     // appended to DISPLAY, for example ".1"
  std::string display;    // DISPLAY itself, instead of the test's display
  rlim_t fileSize = 0;    // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it, when not 0
  uid_t user = 0;         // runs as this user (and group) when not 0
};

// One instance of the program, in a directory of its own.
struct Instance {
  pid_t pid = -1;
  std::string dir;
  int status = -1;
  std::string File(const std::string& name) const { return dir + "/" + name; }
  std::string Log() const { return ReadFile(File("log.html")); }
  std::string Output() const { return ReadFile(File("output.txt")); }
};

std::vector<pid_t> Guardians() {
  return testing_support::ChildrenNamed("crs-mode-guard");
}

bool Exists(pid_t pid) {
  return kill(pid, 0) == 0;
}

enum class Ending { kEscape, kTerm, kKill };

class DisplayFaultsTest;

struct Row {
  Row(std::string n, std::function<void(DisplayFaultsTest&)> b, std::string s = "1280x1024x16",
      std::string e = "")
      : name(std::move(n)), body(std::move(b)), screens(std::move(s)), extraArgs(std::move(e)) {}
  // Whether the display offers the modes this test adds (a screen smaller than them cannot).
  bool Modes() const { return screens == "1280x1024x16"; }
  std::string name;
  std::function<void(DisplayFaultsTest&)> body;
  std::string screens;    // Xvfb's screen 0
  std::string extraArgs;  // more Xvfb arguments (a second screen)
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class DisplayFaultsTest : public ::testing::TestWithParam<Row> {
 public:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<VirtualDisplay>(GetParam().screens, GetParam().extraArgs);
    ASSERT_TRUE(display->ok());
    display->Use();
    modes = std::make_unique<ModeControl>(display->name());
    ASSERT_TRUE(modes->ok());
    if (GetParam().Modes()) {
      modes->Add(800, 600);
      modes->Add(800, 600, 75);
      modes->Add(640, 480);
    }
  }
  void TearDown() override {
    if (stopped) kill(display->pid(), SIGCONT);
    for (Instance& i : instances) {
      if (i.pid > 0) {
        kill(i.pid, SIGKILL);
        waitpid(i.pid, nullptr, 0);
      }
    }
    for (pid_t guardian : Guardians()) {
      kill(guardian, SIGKILL);
      waitpid(guardian, nullptr, 0);
    }
  }

  // The name of the mode the display runs and the screen's size: "800x600_test on a 800x600
  // screen" (the desktop's own mode has none of the names this test gives its modes:
  // "1280x1024_test?" stands for it).
  std::string Running() { return modes->RunningName() + " on a " + modes->Screen() + " screen"; }
  bool RunsSoon(const std::string& expected, double seconds = 20) {
    return WaitUntil([&] { return Running() == expected; }, seconds);
  }

  Instance& Launch(const Start& how = Start()) {
    std::string program = CRS_BINARY_DIR "/catmull-rom-spline";
    instances.emplace_back();
    Instance& i = instances.back();
    i.dir = dir.File("instance" + std::to_string(instances.size()));
    mkdir(i.dir.c_str(), 0755);
    if (how.user) {
      chmod(dir.path().c_str(), 0755);
      chmod(i.dir.c_str(), 0777);
    }
    std::string name = how.display.empty() ? display->name() + how.screen : how.display;
    i.pid = fork();
    if (i.pid == 0) {
      setpgid(0, 0);
      if (chdir(i.dir.c_str()) != 0) _exit(126);
      setenv("DISPLAY", name.c_str(), 1);
      setenv("CRS_TRACE", "1", 1);
      unsetenv("WAYLAND_DISPLAY");
      int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      close(out);
      if (how.fileSize) {
        struct rlimit limit = {how.fileSize, how.fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (how.user && (setgid(how.user) != 0 || setuid(how.user) != 0)) _exit(125);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(i.pid, i.pid);
    return i;
  }

  // The first visible window of the instance that `how` finds, on `screen` of the display.
  std::string Find(const Instance& i, const std::string& how, const std::string& screen = "") {
    std::string found;
    WaitUntil(
        [&] {
          found = RunCapture("xdotool search --all --onlyvisible --pid " + std::to_string(i.pid) +
                                 " " + how + " 2>/dev/null | head -n1",
                             display->name() + screen);
          while (!found.empty() && found.back() == '\n') found.pop_back();
          return !found.empty() || !Exists(i.pid);
        },
        30);
    return found;
  }
  std::string Dialog(const Instance& i, const std::string& screen = "") {
    return Find(i, "--name '^catmull-rom-spline$'", screen);
  }
  std::string Window(const Instance& i, const std::string& screen = "") {
    return Find(i, "--name '^Catmull-Rom Spline$'", screen);
  }

  bool Ready(const std::string& window, const std::string& screen = "") {
    std::string why;
    if (!testing_support::WaitForInput(window, 20, true, display->name() + screen, &why)) {
      ADD_FAILURE() << "window " << window << " cannot take input: " << why;
      return false;
    }
    return true;
  }
  bool Keys(const std::string& window, const std::string& keys, const std::string& screen = "") {
    if (!Ready(window, screen)) return false;
    RunCapture("timeout 30 xdotool key --delay 30 " + keys, display->name() + screen);
    return true;
  }

  // Answers the dialog: 640x480 instead of 800x600 when asked, Fullscreen or not, then Run; and
  // waits until the program's window is made and drawing.
  std::string RunProgram(Instance& i, bool fullscreen, bool small = false,
                         const std::string& screen = "") {
    std::string dialog = Dialog(i, screen);
    if (dialog.empty()) {
      ADD_FAILURE() << "no dialog\n" << i.Output() << i.Log();
      return "";
    }
    if (small) {
      // Clicks in the template's units (119 x 159): the 640x480 button, Fullscreen, Run.
      if (!Ready(dialog, screen)) return "";
      std::string size =
          RunCapture("xdotool getwindowgeometry --shell " + dialog, display->name() + screen);
      int width = 0, height = 0;
      sscanf(size.c_str() + size.find("WIDTH="), "WIDTH=%d", &width);
      sscanf(size.c_str() + size.find("HEIGHT="), "HEIGHT=%d", &height);
      std::string clicks;
      std::vector<std::pair<int, int>> at = {{30, 67}};
      if (fullscreen) at.push_back({87, 112});
      at.push_back({89, 145});
      for (auto [x, y] : at)
        clicks += " mousemove --window " + dialog + " " + std::to_string(width * x / 119) + " " +
                  std::to_string(height * y / 159) + " click 1";
      RunCapture("timeout 30 xdotool" + clicks, display->name() + screen);
    } else {
      // Shift+Tab goes from Cancel back to the last tab stop, Fullscreen; Enter there presses Run.
      const char* keys = fullscreen ? "shift+Tab space Return" : "Tab Return";
      if (!Keys(dialog, keys, screen)) return "";
    }
    std::string window = Window(i, screen);
    EXPECT_FALSE(window.empty()) << "no window\n" << i.Output() << i.Log();
    EXPECT_TRUE(
        WaitUntil([&] { return i.Log().find("OpenGL window created") != std::string::npos; }, 20))
        << i.Log() << i.Output();
    return window;
  }

  // Waits for the instance's end; false when it had not ended within the limit.
  bool Ended(Instance& i, double seconds = 30) {
    if (!WaitUntil([&] { return waitpid(i.pid, &i.status, WNOHANG) == i.pid; }, seconds))
      return false;
    i.pid = -1;
    return true;
  }

  void End(Instance& i, Ending how, const std::string& window) {
    if (how == Ending::kEscape) {
      // SDL passes over keys that come right after its window got the focus back: pressed again
      // until the program ends.
      for (int tries = 0; tries < 5 && i.pid > 0; ++tries) {
        if (!Keys(window, "Escape") || Ended(i, 3)) break;
      }
    } else {
      kill(i.pid, how == Ending::kTerm ? SIGTERM : SIGKILL);
      kill(i.pid, SIGCONT);  // a stopped process takes its signal once it goes on
    }
    ASSERT_TRUE(i.pid < 0 || Ended(i)) << "the program did not end\n" << i.Output();
    if (how == Ending::kEscape) {
      EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0) << i.status << i.Output();
      ExpectWholeShutdown(i);
    } else if (how == Ending::kTerm) {
      // Ended by the signal's default action, or, where the layer turns it into a close, an
      // orderly end.
      bool signalled = WIFSIGNALED(i.status) && WTERMSIG(i.status) == SIGTERM;
      bool closed = WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0;
      EXPECT_TRUE(signalled || closed) << i.status << i.Output();
      if (closed) ExpectWholeShutdown(i);
    } else {
      EXPECT_TRUE(WIFSIGNALED(i.status) && WTERMSIG(i.status) == SIGKILL) << i.status;
    }
    ExpectWholePage(i);
  }

  // Every guardian there is ends, restored or not.
  void GuardiansEnd() {
    for (pid_t guardian : Guardians())
      EXPECT_TRUE(WaitUntil([&] { return waitpid(guardian, nullptr, WNOHANG) == guardian; }, 40))
          << "a guardian outlives its program";
  }

  static void ExpectWholePage(const Instance& i) {
    std::string log = i.Log();
    EXPECT_EQ(log.substr(log.size() > 18 ? log.size() - 18 : 0), "\r\n</BODY>\r\n</HTML>") << log;
  }

  // The shutdown's lines, in order, after the start's.
  static void ExpectWholeShutdown(const Instance& i,
                                  const std::vector<std::string>& before = {"Using OpenGL"}) {
    std::vector<std::string> expected = before;
    for (const char* line : {"Shutting Down...", "Shutting Down Window", "Window Shutdown Complete",
                             "Window Destroyed", "Shutting Down Log"})
      expected.push_back(line);
    size_t at = 0;
    for (const auto& line : ReadLogLines(i.File("log.html")))
      if (at < expected.size() && line.message == expected[at]) ++at;
    EXPECT_EQ(at, expected.size())
        << "the log lacks \"" << (at < expected.size() ? expected[at] : "") << "\" in order:\n"
        << i.Log();
    ExpectWholePage(i);
  }

  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<ModeControl> modes;
  TempWorkingDirectory dir;
  std::vector<Instance> instances;  // reserved below: references to them stay valid
  bool stopped = false;             // the server is stopped (SIGSTOP)

  DisplayFaultsTest() { instances.reserve(4); }
};

// SDL takes the highest refresh rate of the size asked for.
const char kFullscreen[] = "800x600_75_test on a 800x600 screen";
const char kSmall[] = "640x480_test on a 640x480 screen";

// Another client destroys the program's window: the window's procedure gets WM_CLOSE, the
// program shuts down in order and exits 0, and the desktop mode comes back.
void WindowDestroyed(DisplayFaultsTest& t, bool fullscreen) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, fullscreen);
  ASSERT_FALSE(window.empty());
  if (fullscreen) {
    ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  }
  RunCapture("xdotool windowclose " + window + " 2>&1", t.display->name());
  ASSERT_TRUE(t.Ended(i)) << "the program hangs\n" << i.Output();
  EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0) << i.status << "\n" << i.Output();
  t.ExpectWholeShutdown(i, {"Using OpenGL", "OpenGL window created"});
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
  t.GuardiansEnd();
  EXPECT_EQ(i.Output().find("X Error"), std::string::npos) << i.Output();
}

// Instance A fullscreen at 800x600, then B at 640x480; one of them ends, then the other. A is
// stopped from before B's dialog takes the focus until it is its turn, so that B records while
// A's mode is on (A would otherwise give the desktop its mode back on losing the focus, sooner
// or later than B records: the window in which B could take A's mode for the desktop).
void TwoInstances(DisplayFaultsTest& t, bool aFirst, Ending first, Ending second) {
  Instance& a = t.Launch();
  std::string aWindow = t.RunProgram(a, true);
  ASSERT_FALSE(aWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  ASSERT_EQ(kill(a.pid, SIGSTOP), 0);
  Instance& b = t.Launch();
  std::string bWindow = t.RunProgram(b, true, true);
  ASSERT_FALSE(bWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kSmall)) << t.Running() << b.Log() << b.Output();
  if (aFirst) {
    ASSERT_NO_FATAL_FAILURE(t.End(a, first, aWindow));
    ASSERT_NO_FATAL_FAILURE(t.End(b, second, bWindow));
  } else {
    ASSERT_NO_FATAL_FAILURE(t.End(b, first, bWindow));
    ASSERT_EQ(kill(a.pid, SIGCONT), 0);
    ASSERT_NO_FATAL_FAILURE(t.End(a, second, aWindow));
  }
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop)) << "the desktop is left at " << t.Running() << "\n"
                                       << a.Output() << b.Output();
}

// The user sets a mode of their own while the program runs fullscreen; the program's end leaves
// it alone.
void UsersMode(DisplayFaultsTest& t, const std::string& mode, const std::string& expected,
               Ending ending) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  RunCapture("xrandr --output screen --mode " + mode + " 2>&1", t.display->name());
  ASSERT_TRUE(t.RunsSoon(expected, 10)) << t.Running();
  ASSERT_NO_FATAL_FAILURE(t.End(i, ending, window));
  t.GuardiansEnd();
  EXPECT_EQ(t.Running(), expected) << "the user's mode was overwritten\n" << i.Output();
}

// The X server is stopped while the program ends (by `signal`), for longer than the server
// would take to answer, and continued: the desktop's mode still comes back.
void StoppedServer(DisplayFaultsTest& t, int signal) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  std::vector<pid_t> guardians = Guardians();
  ASSERT_EQ(guardians.size(), 1u);
  ASSERT_EQ(kill(t.display->pid(), SIGSTOP), 0);
  t.stopped = true;
  auto sent = std::chrono::steady_clock::now();
  kill(i.pid, signal);
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  EXPECT_TRUE(WIFSIGNALED(i.status) && WTERMSIG(i.status) == signal) << i.status;
  if (signal != SIGKILL) {
    // The handler waits about a second for the server: not a fifth of it, not three (slack for
    // a loaded machine).
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GE(took, 0.7) << "the handler did not wait for the server";
    EXPECT_LE(took, 2.6) << "the handler waited too long";
  }
  // The server stays stopped until the guardian has given up, or for three seconds.
  WaitUntil([&] { return !Exists(guardians[0]) || waitpid(guardians[0], nullptr, WNOHANG) != 0; },
            3);
  kill(t.display->pid(), SIGCONT);
  t.stopped = false;
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << "no restore after the stall: " << t.Running() << "\n"
                                        << i.Output();
  t.ExpectWholePage(i);
}

// The guardian is killed while the program runs fullscreen: another takes over, and the
// program's SIGKILL still gets its restore.
void GuardianKilled(DisplayFaultsTest& t) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  std::vector<pid_t> first = Guardians();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(kill(first[0], SIGKILL), 0);
  ASSERT_EQ(waitpid(first[0], nullptr, 0), first[0]);
  EXPECT_TRUE(WaitUntil([&] { return Guardians().size() == 1; }, 10)) << "no guardian took over\n"
                                                                      << i.Output();
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running() << "\n" << i.Output();
}

// The lowest descriptor limit that leaves `spare` descriptors free to a process.
rlim_t LimitLeaving(pid_t pid, int spare) {
  std::string fds = RunCapture("ls /proc/" + std::to_string(pid) + "/fd");
  std::vector<int> open;
  for (size_t at = 0; at < fds.size();) {
    size_t end = fds.find('\n', at);
    if (end == std::string::npos) end = fds.size();
    if (end > at) open.push_back(std::atoi(fds.substr(at, end - at).c_str()));
    at = end + 1;
  }
  rlim_t limit = 0;
  for (int free = 0; free < spare; ++limit)
    if (std::find(open.begin(), open.end(), static_cast<int>(limit)) == open.end()) ++free;
  return limit;
}

// Too few descriptors for a guardian (three left once the dialog is up: enough for the log and
// for the window, not for a connection, a pidfd and a socket pair): the mode is refused, and the
// program says so and runs in a window, drawing, until its end leaves the desktop as it was.
void NoDescriptorForTheGuardian(DisplayFaultsTest& t) {
  Instance& i = t.Launch();
  std::string dialog = t.Dialog(i);
  ASSERT_FALSE(dialog.empty()) << i.Output();
  ASSERT_TRUE(t.Ready(dialog));
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = LimitLeaving(i.pid, 3);
  ASSERT_EQ(prlimit(i.pid, RLIMIT_NOFILE, &limit, nullptr), 0);
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty()) << i.Log() << i.Output();
  EXPECT_EQ(t.Running(), kDesktop);
  EXPECT_TRUE(Guardians().empty());
  std::vector<testing_support::LogLine> lines = ReadLogLines(i.File("log.html"));
  testing_support::LogLine refused{"FF0000",
                                   "Fullscreen mode (800x600x16) not supported, using windowed "
                                   "mode "};
  EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end()) << i.Log();
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
  EXPECT_TRUE(t.RunsSoon(kDesktop)) << t.Running();
}

// `ulimit -f 1`: the log stops at the last line that fits whole, the page stays whole, stderr
// says so once, and the run (fullscreen, then Escape) ends as ever, with the desktop's mode.
void SmallFileSizeLimit(DisplayFaultsTest& t) {
  Start start;
  start.fileSize = 1024;
  Instance& i = t.Launch(start);
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  t.Keys(window, "Escape");
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0) << i.status << "\n" << i.Output();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
  std::string log = i.Log();
  EXPECT_LE(log.size(), 1024u);
  t.ExpectWholePage(i);
  // The lines that fitted are the run's first ones, in order.
  std::vector<std::string> run = {"Using OpenGL", "OpenGL window created", "Shutting Down...",
                                  "Shutting Down Window", "Fullscreen mode released"};
  std::vector<testing_support::LogLine> lines = ReadLogLines(i.File("log.html"));
  ASSERT_GE(lines.size(), 2u) << log;
  ASSERT_LT(lines.size(), 12u) << "the run's whole log does not fit: " << log;
  for (size_t k = 0; k < lines.size() && k < run.size(); ++k) EXPECT_EQ(lines[k].message, run[k]);
  std::string output = i.Output();
  std::string said = "The log \"log.html\" cannot be written: File too large\n";
  size_t at = output.find(said);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("cannot be written", at + said.size()), std::string::npos)
      << "said once: " << output;
}

// The connection is lost while the program runs: its own exit status and a line on stderr; the
// mode comes back where the server is still there.
void ConnectionLost(DisplayFaultsTest& t, bool serverGoes) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, !serverGoes);
  ASSERT_FALSE(window.empty());
  if (serverGoes) {
    t.modes->Abandon();
    kill(t.display->pid(), SIGKILL);
  } else {
    ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
    RunCapture("xkill -id " + window + " 2>&1", t.display->name());
  }
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 3) << i.status << "\n" << i.Output();
  std::string said = "Lost the connection to the X display \"" + t.display->name() +
                     "\": the program ends (exit status 3)\n";
  EXPECT_NE(i.Output().find(said), std::string::npos) << i.Output();
  t.ExpectWholePage(i);
  if (!serverGoes) {
    t.GuardiansEnd();
    EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
  }
}

// The holders on the root window, as "slot:pid" of this host's ("slot:?" for another host's).
std::string HolderList(DesktopRecord& r) {
  std::string list;
  for (auto& [slot, items] : r.Holders()) {
    bool here = items.size() >= 2 && static_cast<uint32_t>(items[0]) ==
                                          static_cast<uint32_t>(DesktopRecord::HostId());
    list += (list.empty() ? "" : " ") + std::to_string(slot) + ":" +
            (here ? std::to_string(items[1]) : "?");
  }
  return list;
}

bool Holds(DesktopRecord& r, const Instance& i) {
  std::vector<pid_t> pids = r.HolderPids();
  return std::find(pids.begin(), pids.end(), i.pid) != pids.end();
}

// Three instances: A fullscreen at 800x600, B at 640x480 (A stopped, as in TwoInstances); A
// killed; then C at 800x600 while B (stopped) is still fullscreen. The record on the root window
// is the true desktop throughout and stays while any holder lives: C's end puts back 1280x1024,
// not B's 640x480; the last holder's end takes the record and its slot away.
void ThreeInstances(DisplayFaultsTest& t) {
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  std::vector<long> desktop = root.ScreenNow();
  Instance& a = t.Launch();
  std::string aWindow = t.RunProgram(a, true);
  ASSERT_FALSE(aWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  EXPECT_EQ(root.Record(), desktop);
  ASSERT_EQ(kill(a.pid, SIGSTOP), 0);
  Instance& b = t.Launch();
  std::string bWindow = t.RunProgram(b, true, true);
  ASSERT_FALSE(bWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kSmall)) << t.Running() << b.Log() << b.Output();
  EXPECT_EQ(root.Record(), desktop) << "B recorded A's mode as the desktop";
  EXPECT_TRUE(Holds(root, a) && Holds(root, b)) << HolderList(root);
  ASSERT_NO_FATAL_FAILURE(t.End(a, Ending::kKill, aWindow));
  EXPECT_TRUE(WaitUntil([&] { return !Holds(root, a); }, 10)) << "A's slot outlives A";
  EXPECT_EQ(root.Record(), desktop) << "the record went while B holds it";
  EXPECT_TRUE(Holds(root, b)) << HolderList(root);
  EXPECT_EQ(t.Running(), kSmall);
  ASSERT_EQ(kill(b.pid, SIGSTOP), 0);
  Instance& c = t.Launch();
  std::string cWindow = t.RunProgram(c, true);
  ASSERT_FALSE(cWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  EXPECT_EQ(root.Record(), desktop) << "C recorded B's mode as the desktop";
  EXPECT_TRUE(Holds(root, b) && Holds(root, c)) << HolderList(root);
  ASSERT_NO_FATAL_FAILURE(t.End(c, Ending::kEscape, cWindow));
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << "C's end left " << t.Running() << "\n" << c.Output();
  EXPECT_EQ(root.Record(), desktop) << "the record went while B holds it";
  EXPECT_EQ(root.HolderPids(), std::vector<pid_t>{b.pid}) << HolderList(root);
  ASSERT_EQ(kill(b.pid, SIGCONT), 0);
  ASSERT_NO_FATAL_FAILURE(t.End(b, Ending::kEscape, bWindow));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop)) << t.Running() << "\nB:\n" << b.Output() << "\nC:\n"
                                    << c.Output();
  EXPECT_EQ(root.Record(), std::vector<long>{}) << "the last holder's end leaves the record";
  EXPECT_EQ(HolderList(root), "");
}

// A live holder of another user (kill says EPERM) counts as alive: the instance, run as that
// other user, leaves its slot and the record it holds alone, and takes a slot of its own.
void HolderOfAnotherUser(DisplayFaultsTest& t) {
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  ASSERT_EQ(getuid(), 0u) << "the test plays the other user as root";
  std::vector<long> desktop = root.ScreenNow();
  root.WriteRecord(desktop);
  root.WriteHolder(0, {DesktopRecord::HostId(), getpid()});  // this test, a process of root
  Start start;
  start.user = 65534;  // nobody
  Instance& i = t.Launch(start);
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty()) << i.Output();
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running() << i.Output();
  EXPECT_EQ(HolderList(root), "0:" + std::to_string(getpid()) + " 1:" + std::to_string(i.pid))
      << "the other user's holder was taken for dead";
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kEscape, window));
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
  EXPECT_EQ(root.Record(), desktop) << "the record went while the other user's holder lives";
  EXPECT_EQ(HolderList(root), "0:" + std::to_string(getpid()));
}

// The descriptor limit of a running process set to leave it two (for the descriptors the X
// server passes to the OpenGL driver): too few for a guardian, which needs four.
void TooFewDescriptorsForAGuardian(pid_t pid) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = LimitLeaving(pid, 2);
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
}

// The program's own restore, in the fatal signal's handler or before exit 3 on a lost connection,
// puts the mode back where no guardian can: it was killed and cannot be replaced (too few
// descriptors left for one).
void OwnRestoreWithoutAGuardian(DisplayFaultsTest& t, bool connectionLost) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  std::vector<pid_t> guardians = Guardians();
  ASSERT_EQ(guardians.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(TooFewDescriptorsForAGuardian(i.pid));
  ASSERT_EQ(kill(guardians[0], SIGKILL), 0);
  ASSERT_EQ(waitpid(guardians[0], nullptr, 0), guardians[0]);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string said = i.Output();
        return said.find("no socket for the mode guardian") != std::string::npos ||
               said.find("no display connection for the mode guardian") != std::string::npos;
      },
      10))
      << i.Output();
  EXPECT_TRUE(Guardians().empty());
  if (connectionLost) {
    RunCapture("xkill -id " + window + " 2>&1", t.display->name());
  } else {
    kill(i.pid, SIGUSR1);
  }
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  if (connectionLost)
    EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 3) << i.status << i.Output();
  else
    EXPECT_TRUE(WIFSIGNALED(i.status) && WTERMSIG(i.status) == SIGUSR1) << i.status;
  EXPECT_TRUE(Guardians().empty());
  EXPECT_TRUE(t.RunsSoon(kDesktop)) << "no restore without a guardian: " << t.Running() << "\n"
                                       << i.Output();
  t.ExpectWholePage(i);
}

// The server stalls for longer than the guardian waits (30 s: not 6, not 90) while the program is
// killed. The guardian gives up; what is kept is the record on the root window with its dead
// holder, and the next instance on the display repairs the desktop as it starts.
void StallOutlastsTheGuardian(DisplayFaultsTest& t) {
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  std::vector<pid_t> guardians = Guardians();
  ASSERT_EQ(guardians.size(), 1u);
  ASSERT_EQ(kill(t.display->pid(), SIGSTOP), 0);
  t.stopped = true;
  kill(i.pid, SIGKILL);
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  auto killed = std::chrono::steady_clock::now();
  bool gaveUp = WaitUntil([&] { return waitpid(guardians[0], nullptr, WNOHANG) == guardians[0]; },
                          120);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  kill(t.display->pid(), SIGCONT);
  t.stopped = false;
  ASSERT_TRUE(gaveUp) << "the guardian waits on";
  EXPECT_GE(took, 25.0) << "the guardian gave up early";
  EXPECT_LE(took, 50.0) << "the guardian gave up late";
  EXPECT_NE(i.Output().find("mode guardian: the program has ended: restoring, waiting up to 30 s "
                            "for the X server"),
            std::string::npos)
      << i.Output();
  // The server dropped the restore with the guardian's connection.
  EXPECT_EQ(t.Running(), kFullscreen);
  EXPECT_FALSE(root.Record().empty()) << "nothing kept for the repair";
  // The next instance repairs the desktop as it starts, before any mode of its own.
  Instance& next = t.Launch();
  std::string dialog = t.Dialog(next);
  ASSERT_FALSE(dialog.empty()) << next.Output();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << "not repaired: " << t.Running() << "\n" << next.Output();
  EXPECT_EQ(root.Record(), std::vector<long>{});
  EXPECT_EQ(HolderList(root), "");
  std::string run = t.RunProgram(next, false);
  ASSERT_FALSE(run.empty());
  ASSERT_NO_FATAL_FAILURE(t.End(next, Ending::kEscape, run));
  EXPECT_EQ(t.Running(), kDesktop);
}

// Xlib may first hear of a lost connection from a write to the closed socket, which raises
// SIGPIPE before any read sees the end: it still ends as a lost connection (status 3 and its
// line, the mode back). Here the program is stopped while its connection is killed and the
// SIGPIPE is made to come first. A SIGPIPE while the connection lives ends the process as ever.
void LostConnectionSaidBySigpipe(DisplayFaultsTest& t, bool connectionLost) {
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  if (connectionLost) {
    ASSERT_EQ(kill(i.pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(i.pid, &status, WUNTRACED), i.pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    RunCapture("xkill -id " + window + " 2>&1", t.display->name());
    // A write's SIGPIPE is the writing thread's: the main thread's, which talks to the server.
    syscall(SYS_tgkill, i.pid, i.pid, SIGPIPE);
    kill(i.pid, SIGCONT);
  } else {
    syscall(SYS_tgkill, i.pid, i.pid, SIGPIPE);
  }
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  std::string said = "Lost the connection to the X display \"" + t.display->name() +
                     "\": the program ends (exit status 3)\n";
  if (connectionLost) {
    EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 3) << i.status << i.Output();
    EXPECT_NE(i.Output().find(said), std::string::npos) << i.Output();
  } else {
    EXPECT_TRUE(WIFSIGNALED(i.status) && WTERMSIG(i.status) == SIGPIPE) << i.status;
    EXPECT_EQ(i.Output().find(said), std::string::npos) << i.Output();
  }
  t.ExpectWholePage(i);
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
}

// Instances A and B fullscreen in the same mode, B the newer (focused); A ends: B keeps the
// mode, the desktop comes back only with B's end.
void SameModeTwice(DisplayFaultsTest& t, Ending first) {
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  Instance& a = t.Launch();
  std::string aWindow = t.RunProgram(a, true);
  ASSERT_FALSE(aWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  std::vector<pid_t> aGuardian = Guardians();
  ASSERT_EQ(aGuardian.size(), 1u);
  Instance& b = t.Launch();
  std::string bWindow = t.RunProgram(b, true);
  ASSERT_FALSE(bWindow.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running();
  // Both holders say which mode they have on.
  EXPECT_TRUE(WaitUntil(
      [&] {
        auto holders = root.Holders();
        return holders.size() == 2 && holders[0].second.size() == 3 &&
               holders[1].second.size() == 3 && holders[0].second[2] != 0 &&
               holders[0].second[2] == holders[1].second[2];
      },
      10))
      << HolderList(root);
  pid_t bPid = b.pid;
  ASSERT_NO_FATAL_FAILURE(t.End(a, first, aWindow));
  EXPECT_TRUE(
      WaitUntil([&] { return waitpid(aGuardian[0], nullptr, WNOHANG) == aGuardian[0]; }, 40))
      << "A's guardian outlives A";
  EXPECT_EQ(root.HolderPids(), std::vector<pid_t>{bPid}) << HolderList(root) << a.Output();
  EXPECT_EQ(t.Running(), kFullscreen) << "A's end took B's mode away\n" << a.Output();
  ASSERT_NO_FATAL_FAILURE(t.End(b, Ending::kEscape, bWindow));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running() << "\n" << b.Output();
  EXPECT_EQ(root.Record(), std::vector<long>{});
  EXPECT_EQ(HolderList(root), "") << b.Output();
}

// A holder of another host cannot be asked whether it runs: it counts only while the display
// shows the mode it wrote down. One that does (its 640x480 on, over the true desktop it
// recorded) is trusted; one that does not (a 640x480 record kept by a holder whose mode is not
// on) is not, and the instance records the desktop the screen runs. Either way the end leaves
// 1280x1024.
void HolderOfAnotherHost(DisplayFaultsTest& t, bool itsModeOn) {
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  std::vector<long> desktop = root.ScreenNow();
  long otherHost = static_cast<long>(static_cast<uint32_t>(DesktopRecord::HostId()) ^ 0x5a5a5a5au);
  long small = static_cast<long>(root.ModeId("640x480_test"));
  ASSERT_NE(small, 0);
  RunCapture("xrandr --output screen --mode 640x480_test 2>&1", t.display->name());
  ASSERT_TRUE(t.RunsSoon(kSmall, 10)) << t.Running();
  if (itsModeOn) {
    root.WriteRecord(desktop);
    root.WriteHolder(0, {otherHost, 4242, small});
  } else {
    root.WriteRecord(root.ScreenNow());
    root.WriteHolder(0, {otherHost, 4242, static_cast<long>(root.ModeId("800x600_test"))});
    t.modes->Reset();
    ASSERT_TRUE(t.RunsSoon(kDesktop, 10)) << t.Running();
  }
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running() << i.Output();
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10))
      << "the end put back " << t.Running() << (itsModeOn ? "" : ": the record was trusted")
      << "\n"
      << i.Output();
  if (!itsModeOn) {
    EXPECT_EQ(root.Record(), desktop) << "recorded anew";
  }
}

// A record on the root window that does not fit this screen, held by a live holder (this test's
// process): the instance records its own desktop, goes fullscreen and its end leaves the desktop.
struct Misfit {
  const char* name;
  std::function<void(std::vector<long>&)> spoil;  // from the true desktop's items
};
void RecordThatDoesNotFit(DisplayFaultsTest& t, const Misfit& misfit) {
  SCOPED_TRACE(misfit.name);
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  std::vector<long> desktop = root.ScreenNow();
  ASSERT_GE(desktop.size(), 12u) << "one CRTC with one output";
  std::vector<long> record = desktop;
  misfit.spoil(record);
  root.WriteRecord(record);
  root.WriteHolder(0, {DesktopRecord::HostId(), getpid()});
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(t.RunsSoon(kFullscreen)) << "not fullscreen: " << t.Running() << "\n"
                                       << i.Output() << i.Log();
  EXPECT_EQ(root.Record(), desktop) << "the record was kept, not made anew";
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(kDesktop, 10)) << "the end left " << t.Running() << "\n" << i.Output();
  // Nothing of the misfit is left to the next instance.
  EXPECT_EQ(root.Record(), desktop);
  root.DeleteHolder(0);
}

// The items: width height widthMM heightMM crtcs | crtc mode x y rotation outputs output...
const Misfit kMisfits[] = {
    {"another CRTC count",
     [](std::vector<long>& v) {
       v[4] = 2;
       std::vector<long> second(v.begin() + 5, v.end());
       second[0] += 1000;
       v.insert(v.end(), second.begin(), second.end());
     }},
    {"a mode the screen lacks", [](std::vector<long>& v) { v[6] = 0x7ffff; }},
    {"an output the screen lacks", [](std::vector<long>& v) { v[11] = 0x7fffe; }},
    {"another CRTC", [](std::vector<long>& v) { v[5] += 1000; }},
    {"a CRTC off the screen", [](std::vector<long>& v) { v[7] = 400; }},
    {"a screen larger than it can be", [](std::vector<long>& v) { v[0] = v[1] = 60000; }},
    {"a rotation that is none", [](std::vector<long>& v) { v[9] = 0x30; }},
    {"garbage", [](std::vector<long>& v) { v = {7, -1, 99, 3}; }},
    {"a count past its items", [](std::vector<long>& v) { v[10] = 8; }},
};

// DISPLAY names a listener that takes the connection and never answers.
void NeverAnswers(DisplayFaultsTest& t) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  ASSERT_GT(port, 6000);
  Start start;
  start.display = "127.0.0.1:" + std::to_string(port - 6000);
  auto started = std::chrono::steady_clock::now();
  Instance& i = t.Launch(start);
  bool ended = t.Ended(i, 60);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(listener);
  ASSERT_TRUE(ended) << "the start hangs\n" << i.Output();
  // It gives up after the ten seconds it says: not two, not thirty (slack for a loaded machine).
  EXPECT_GE(took, 9.0) << "gave up early";
  EXPECT_LE(took, 20.0) << "gave up late";
  EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 1) << i.status;
  std::string said = "No display available: the X display \"" + start.display +
                     "\" (DISPLAY) did not answer within 10 s\n";
  EXPECT_NE(i.Output().find(said), std::string::npos) << i.Output();
  t.ExpectWholePage(i);
  EXPECT_EQ(t.Running(), kDesktop);
}

// The dialog's outer rectangle, as "x y width height".
std::vector<int> Placement(DisplayFaultsTest& t, const std::string& dialog,
                           const std::string& screen = "") {
  std::string shell =
      RunCapture("xdotool getwindowgeometry --shell " + dialog, t.display->name() + screen);
  std::vector<int> v(4, -99999);
  const char* names[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
  for (int k = 0; k < 4; ++k) {
    size_t at = shell.find(std::string("\n") + names[k]);
    if (at == std::string::npos && shell.rfind(names[k], 0) == 0)
      at = 0;
    else if (at != std::string::npos)
      ++at;
    if (at != std::string::npos) v[k] = std::atoi(shell.c_str() + at + std::strlen(names[k]));
  }
  return v;
}

// A screen smaller than the dialog: its top-left corner at the screen's; the dialog still works.
void TinyScreen(DisplayFaultsTest& t) {
  Instance& i = t.Launch();
  std::string dialog = t.Dialog(i);
  ASSERT_FALSE(dialog.empty()) << i.Output();
  ASSERT_TRUE(t.Ready(dialog));
  std::vector<int> at = Placement(t, dialog);
  EXPECT_GT(at[3], 240) << "the dialog is taller than the screen";
  EXPECT_EQ(at[0], 0) << "at the screen's top-left corner";
  EXPECT_EQ(at[1], 0) << "at the screen's top-left corner";
  std::string window = t.RunProgram(i, false);
  ASSERT_FALSE(window.empty());
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kEscape, window));
}

// DISPLAY names the second screen of a display: the dialog and the window are there, placed for
// its size, and the run is whole.
void SecondScreen(DisplayFaultsTest& t) {
  Start start;
  start.screen = ".1";
  Instance& i = t.Launch(start);
  std::string dialog = t.Find(i, "--screen 1 --name '^catmull-rom-spline$'", ".1");
  ASSERT_FALSE(dialog.empty()) << "no dialog on screen 1\n" << i.Output();
  ASSERT_TRUE(t.Ready(dialog, ".1"));
  std::vector<int> at = Placement(t, dialog, ".1");
  EXPECT_NEAR(at[0] + at[2] / 2, 400, 2) << "centred across screen 1's 800 pixels";
  EXPECT_NEAR(at[1] + at[3] / 2, 300, 2) << "centred down screen 1's 600 pixels";
  std::string window = t.RunProgram(i, false, false, ".1");
  ASSERT_FALSE(window.empty()) << i.Log() << i.Output();
  EXPECT_FALSE(t.Find(i, "--screen 1 --name '^Catmull-Rom Spline$'", ".1").empty());
  std::string why;
  ASSERT_TRUE(testing_support::WaitForInput(window, 20, true, t.display->name() + ".1", &why))
      << why;
  RunCapture("timeout 30 xdotool key --delay 30 Escape", t.display->name() + ".1");
  ASSERT_TRUE(t.Ended(i)) << i.Output();
  EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0) << i.status << i.Output();
  t.ExpectWholeShutdown(i, {"Using OpenGL", "OpenGL window created"});
  EXPECT_EQ(i.Output().find("X Error"), std::string::npos) << i.Output();
}

// DISPLAY names the second screen: fullscreen in that screen's own mode is granted; a mode the
// screen has beside it (640x480, added there) is refused, the program runs in a window, and the
// trace says why.
void SecondScreenFullscreen(DisplayFaultsTest& t) {
  ModeControl screen1(t.display->name() + ".1");
  ASSERT_TRUE(screen1.ok());
  screen1.Add(640, 480);
  Start start;
  start.screen = ".1";
  const std::string refused = "not supported, using windowed mode";
  {
    Instance& i = t.Launch(start);
    std::string window = t.RunProgram(i, true, false, ".1");
    ASSERT_FALSE(window.empty()) << i.Output() << i.Log();
    EXPECT_EQ(i.Log().find(refused), std::string::npos) << i.Log() << i.Output();
    EXPECT_EQ(screen1.Running(), "800x600");
    std::string why;
    ASSERT_TRUE(testing_support::WaitForInput(window, 20, true, t.display->name() + ".1", &why))
        << why;
    RunCapture("timeout 30 xdotool key --delay 30 Escape", t.display->name() + ".1");
    ASSERT_TRUE(t.Ended(i)) << i.Output();
    EXPECT_TRUE(WIFEXITED(i.status) && WEXITSTATUS(i.status) == 0) << i.status << i.Output();
  }
  Instance& i = t.Launch(start);
  std::string window = t.RunProgram(i, true, true, ".1");
  ASSERT_FALSE(window.empty()) << i.Output() << i.Log();
  std::vector<testing_support::LogLine> lines = ReadLogLines(i.File("log.html"));
  testing_support::LogLine line{"FF0000",
                                "Fullscreen mode (640x480x16) not supported, using windowed mode "};
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << i.Log();
  EXPECT_NE(i.Output().find("trace: ChangeDisplaySettingsA: 640x480 is not screen 1's desktop "
                            "mode (800x600), the one mode SDL offers on a screen other than 0\n"),
            std::string::npos)
      << i.Output();
  EXPECT_EQ(screen1.Running(), "800x600");
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
}

// The mode granted has the desktop's own size (800x600 on an 800x600 screen, asked without a
// refresh rate, given at 75 Hz): the desktop's own mode, of the same size, is never taken for the
// layer's. The holder writes down the 75 Hz mode; the program killed, the desktop's comes back.
void GrantedAtTheDesktopsSize(DisplayFaultsTest& t) {
  t.modes->Add(800, 600, 75);
  DesktopRecord root(t.display->name());
  ASSERT_TRUE(root.ok());
  const std::string desktop = "800x600_test? on a 800x600 screen";
  ASSERT_EQ(t.Running(), desktop);
  Instance& i = t.Launch();
  std::string window = t.RunProgram(i, true);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(t.RunsSoon(kFullscreen)) << t.Running() << i.Output();
  long granted = static_cast<long>(root.ModeId("800x600_75_test"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        auto holders = root.Holders();
        return holders.size() == 1 && holders[0].second.size() == 3 &&
               holders[0].second[2] == granted;
      },
      10))
      << "the holder's mode is not the one granted: " << HolderList(root);
  ASSERT_NO_FATAL_FAILURE(t.End(i, Ending::kKill, window));
  t.GuardiansEnd();
  EXPECT_TRUE(t.RunsSoon(desktop, 10)) << "the end left " << t.Running() << "\n" << i.Output();
}

const std::vector<Row> kRows = {
    {"FullscreenWindowDestroyedByAnotherClient", [](auto& t) { WindowDestroyed(t, true); }},
    {"WindowDestroyedByAnotherClient", [](auto& t) { WindowDestroyed(t, false); }},
    {"TwoInstances_AKill_BEscape",
     [](auto& t) { TwoInstances(t, true, Ending::kKill, Ending::kEscape); }},
    {"TwoInstances_ATerm_BKill",
     [](auto& t) { TwoInstances(t, true, Ending::kTerm, Ending::kKill); }},
    {"TwoInstances_AKill_BTerm",
     [](auto& t) { TwoInstances(t, true, Ending::kKill, Ending::kTerm); }},
    {"TwoInstances_BEscape_AKill",
     [](auto& t) { TwoInstances(t, false, Ending::kEscape, Ending::kKill); }},
    {"TwoInstances_BKill_ATerm",
     [](auto& t) { TwoInstances(t, false, Ending::kKill, Ending::kTerm); }},
    {"TwoInstances_BTerm_AEscape",
     [](auto& t) { TwoInstances(t, false, Ending::kTerm, Ending::kEscape); }},
    {"UsersModeThenEscape", [](auto& t) { UsersMode(t, "640x480_test", kSmall, Ending::kEscape); }},
    {"UsersModeThenKill", [](auto& t) { UsersMode(t, "640x480_test", kSmall, Ending::kKill); }},
    {"UsersRefreshRateThenKill",
     [](auto& t) {
       UsersMode(t, "800x600_test", "800x600_test on a 800x600 screen", Ending::kKill);
     }},
    {"UsersRefreshRateThenEscape",
     [](auto& t) {
       UsersMode(t, "800x600_test", "800x600_test on a 800x600 screen", Ending::kEscape);
     }},
    {"StoppedServerThenKill", [](auto& t) { StoppedServer(t, SIGKILL); }},
    {"StoppedServerThenFatalSignal", [](auto& t) { StoppedServer(t, SIGUSR1); }},
    {"GuardianKilledThenProgramKilled", [](auto& t) { GuardianKilled(t); }},
    {"NoDescriptorForTheGuardian", [](auto& t) { NoDescriptorForTheGuardian(t); }},
    {"ThreeInstances", [](auto& t) { ThreeInstances(t); }},
    {"HolderOfAnotherUser", [](auto& t) { HolderOfAnotherUser(t); }},
    {"OwnRestoreOnAFatalSignalWithoutAGuardian",
     [](auto& t) { OwnRestoreWithoutAGuardian(t, false); }},
    {"OwnRestoreOnALostConnectionWithoutAGuardian",
     [](auto& t) { OwnRestoreWithoutAGuardian(t, true); }},
    {"StallOutlastsTheGuardian", [](auto& t) { StallOutlastsTheGuardian(t); }},
    {"ConnectionKilledAndSigpipeFirst", [](auto& t) { LostConnectionSaidBySigpipe(t, true); }},
    {"SigpipeWithTheConnectionAlive", [](auto& t) { LostConnectionSaidBySigpipe(t, false); }},
    {"SameModeTwice_ATerm", [](auto& t) { SameModeTwice(t, Ending::kTerm); }},
    {"SameModeTwice_AKill", [](auto& t) { SameModeTwice(t, Ending::kKill); }},
    {"HolderOfAnotherHostWithItsModeOn", [](auto& t) { HolderOfAnotherHost(t, true); }},
    {"HolderOfAnotherHostWithoutItsMode", [](auto& t) { HolderOfAnotherHost(t, false); }},
    {"RecordsThatDoNotFitTheScreen",
     [](auto& t) {
       for (const Misfit& m : kMisfits) {
         ASSERT_NO_FATAL_FAILURE(RecordThatDoesNotFit(t, m));
         t.instances.clear();
       }
     }},
    {"ConnectionKilled", [](auto& t) { ConnectionLost(t, false); }},
    {"ServerGone", [](auto& t) { ConnectionLost(t, true); }},
    {"ListenerNeverAnswers", [](auto& t) { NeverAnswers(t); }},
    {"SmallFileSizeLimit", [](auto& t) { SmallFileSizeLimit(t); }},
    {"TinyScreen", [](auto& t) { TinyScreen(t); }, "320x240x16"},
    {"GrantedAtTheDesktopsSize", [](auto& t) { GrantedAtTheDesktopsSize(t); }, "800x600x16"},
    {"SecondScreen", [](auto& t) { SecondScreen(t); }, "1280x1024x16", "-screen 1 800x600x24"},
    // Screen 0 without modes of the test's: a mode's name is the server's, and screen 1 takes it.
    {"SecondScreenFullscreen", [](auto& t) { SecondScreenFullscreen(t); }, "1280x1024x24",
     "-screen 1 800x600x24"},
};

TEST_P(DisplayFaultsTest, EndsWithTheDisplayAsTheUserHadIt) {
  GetParam().body(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayFaultsTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
