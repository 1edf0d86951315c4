// The display-mode dialog run for real through the dialog manager on the display, driven with
// real X input (xdotool): what Run and Cancel leave in WindowState, the initial checks, the
// centring, and window creation in ask mode from the dialog's choice.
#include "window/mode_dialog.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "demo/spline_settings.h"
#include "resources/resource.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "window/gl_window.h"
#include "window/window_state.h"

using testing_support::LogLine;
using testing_support::ReadLogLines;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;

namespace {

// A shell script of xdotool commands run beside the test, which is blocked in the dialog's modal
// loop meanwhile. It first waits until the dialog (X title "catmull-rom-spline", the program's
// name for a dialog without a caption) is on the screen.
class InputScript {
 public:
  void Start(const std::string& commands) {
    // After its commands the script waits for the dialog to go. Should the dialog miss the
    // input and stay, the script presses Escape after 30 s and fails, so that a lost click
    // fails the test instead of leaving it blocked in the modal loop for good.
    std::string script =
        // Asked again until it answers: a search dies when a window goes while it looks.
        "for i in $(seq 600); do\n"
        "  dialog=$(xdotool search --onlyvisible --name '^catmull-rom-spline$' 2>/dev/null | head "
        "-n1)\n"
        "  [ -n \"$dialog\" ] && break\n"
        "  sleep 0.05\n"
        "done\n"
        "[ -n \"$dialog\" ] || exit 1\n"
        // The input waits until the dialog can take it: viewable and holding the focus.
        CRS_WAIT_FOR_INPUT " \"$dialog\" 20 || exit 1\n" +
        commands +
        "for i in $(seq 300); do\n"
        "  xdotool search --onlyvisible --name '^catmull-rom-spline$' >/dev/null || exit 0\n"
        "  sleep 0.1\n"
        "done\n"
        "xdotool key Escape\n"
        "exit 2\n";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // The script's exit status once it has ended; -1 when it never started.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~InputScript() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
  }

 private:
  pid_t pid_ = -1;
};

std::string ClickAt(int x, int y) {
  // No --sync: this xdotool waits for a motion event that never comes when the pointer is
  // already there, as it is when an earlier test clicked the same place.
  return "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1\n";
}

// The dialog procedure under test, wrapped: everything goes to ModeDialogProc; at initialisation
// the wrapper also records what the test checks and starts the clicks on the controls named.
struct Driver {
  std::vector<int> clicks;    // control ids, clicked in order once the dialog is shown
  std::string extraCommands;  // run after the clicks
  bool initResult = false;
  RECT before{}, after{};    // the dialog's window rectangle around WM_INITDIALOG
  std::vector<UINT> checks;  // IsDlgButtonChecked of 1006 to 1014 after initialisation
  HWND dialog = nullptr;
  InputScript script;
}* driver = nullptr;

INT_PTR CALLBACK DriverProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return ModeDialogProc(dialog, message, wParam, lParam);
  driver->dialog = dialog;
  GetWindowRect(dialog, &driver->before);
  driver->initResult = ModeDialogProc(dialog, message, wParam, lParam) != FALSE;
  GetWindowRect(dialog, &driver->after);
  for (int id = IDC_RES_640; id <= IDC_FULLSCREEN; ++id)
    driver->checks.push_back(IsDlgButtonChecked(dialog, id));
  std::string commands;
  for (int id : driver->clicks) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    commands += ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  driver->script.Start(commands + driver->extraCommands);
  return driver->initResult;
}

class ModeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { driver = &d; }
  void TearDown() override { driver = nullptr; }

  // Runs dialog 101 as window creation does; returns the dialog's result.
  INT_PTR RunDialog() {
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG),
                                     nullptr, DriverProc, 0);
    EXPECT_EQ(d.script.Wait(), 0) << "the input script did not run to its end";
    return result;
  }

  // True when a quit request is queued, with its exit code.
  static bool QuitQueued(int* code) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        *code = static_cast<int>(msg.wParam);
        return true;
      }
    }
    return false;
  }

  Driver d;
};

TEST_F(ModeDialogTest, RunUntouchedGivesAWindowed800By600At16Bits) {
  WindowState.bitsPerPixel = 32;  // as the program entry asks
  d.clicks = {IDC_RUN};
  EXPECT_EQ(RunDialog(), 0);
  EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
  EXPECT_EQ(WindowState.width, 800);
  EXPECT_EQ(WindowState.height, 600);
  EXPECT_EQ(WindowState.bitsPerPixel, 16);
  EXPECT_FALSE(IsWindow(d.dialog)) << "Run ends the dialog";
  int code;
  EXPECT_FALSE(QuitQueued(&code));
}

TEST_F(ModeDialogTest, TheChosenResolutionDepthAndFullscreenReachTheWindowState) {
  struct Case {
    int resolution, depth;
    bool fullscreen;
    int width, height, bitsPerPixel, mode;
  };
  const Case cases[] = {
      {IDC_RES_640, IDC_DEPTH_32, true, 640, 480, 32, MODE_FULLSCREEN},
      {IDC_RES_1024, IDC_DEPTH_16, false, 1024, 768, 16, MODE_WINDOWED},
      {IDC_RES_1280, IDC_DEPTH_32, false, 1280, 1024, 32, MODE_WINDOWED},
      {IDC_RES_1600, IDC_DEPTH_16, true, 1600, 1200, 16, MODE_FULLSCREEN},
      {IDC_RES_800, IDC_DEPTH_32, true, 800, 600, 32, MODE_FULLSCREEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bitsPerPixel
                                    << (c.fullscreen ? " fullscreen" : " windowed"));
    Driver fresh;
    driver = &fresh;
    fresh.clicks = {c.resolution, c.depth};
    if (c.fullscreen) fresh.clicks.push_back(IDC_FULLSCREEN);
    fresh.clicks.push_back(IDC_RUN);
    WindowState = WindowStateRecord();
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr,
                    DriverProc, 0);
    EXPECT_EQ(fresh.script.Wait(), 0);
    EXPECT_EQ(WindowState.mode, c.mode);
    EXPECT_EQ(WindowState.width, c.width);
    EXPECT_EQ(WindowState.height, c.height);
    EXPECT_EQ(WindowState.bitsPerPixel, c.bitsPerPixel);
  }
}

// Enter with the focus on a radio button or the check box presses the dialog's default push
// button, which is Run: the later of the template's two DEFPUSHBUTTONs.
TEST_F(ModeDialogTest, EnterOffThePushButtonsRunsWithTheDialogsChoices) {
  struct Case {
    const char* name;
    std::vector<int> clicks;  // the last one keeps the focus
    int width, height, bitsPerPixel, mode;
  };
  const Case cases[] = {
      {"on the check box",
       {IDC_RES_1024, IDC_DEPTH_32, IDC_FULLSCREEN},
       1024,
       768,
       32,
       MODE_FULLSCREEN},
      {"on a radio button", {IDC_DEPTH_32, IDC_RES_1280}, 1280, 1024, 32, MODE_WINDOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver fresh;
    driver = &fresh;
    fresh.clicks = c.clicks;
    fresh.extraCommands = "xdotool key Return\n";
    WindowState = WindowStateRecord();
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr,
                              DriverProc, 0),
              0);
    EXPECT_EQ(fresh.script.Wait(), 0);
    EXPECT_EQ(WindowState.mode, c.mode);
    EXPECT_EQ(WindowState.width, c.width);
    EXPECT_EQ(WindowState.height, c.height);
    EXPECT_EQ(WindowState.bitsPerPixel, c.bitsPerPixel);
    EXPECT_FALSE(IsWindow(fresh.dialog));
    int code;
    EXPECT_FALSE(QuitQueued(&code)) << "Run, not Cancel";
  }
}

TEST_F(ModeDialogTest, CancelPostsAQuitAndLeavesTheWindowStateAsItWas) {
  struct Case {
    const char* name;
    std::vector<int> clicks;
    std::string keys;
  };
  const Case cases[] = {
      {"the Cancel button", {IDC_RES_1600, IDC_FULLSCREEN, IDCANCEL}, ""},
      {"the Escape key", {IDC_DEPTH_32}, "xdotool key Escape\n"},
      // Back from the Fullscreen box over the two radio groups' checked buttons and Run.
      {"Enter on the focused Cancel button",
       {IDC_DEPTH_32, IDC_FULLSCREEN},
       "xdotool key --delay 20 shift+Tab shift+Tab shift+Tab shift+Tab Return\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver fresh;
    driver = &fresh;
    fresh.clicks = c.clicks;
    fresh.extraCommands = c.keys;
    WindowState = WindowStateRecord();
    WindowState.width = 123;
    WindowState.height = 45;
    WindowState.bitsPerPixel = 24;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr,
                    DriverProc, 0);
    EXPECT_EQ(fresh.script.Wait(), 0);
    EXPECT_EQ(WindowState.mode, MODE_ASK);
    EXPECT_EQ(WindowState.width, 123);
    EXPECT_EQ(WindowState.height, 45);
    EXPECT_EQ(WindowState.bitsPerPixel, 24);
    // The modal loop met the quit request, ended, and left the request for the caller.
    EXPECT_FALSE(IsWindow(fresh.dialog));
    int code = -1;
    EXPECT_TRUE(QuitQueued(&code));
    EXPECT_EQ(code, 0);
  }
}

TEST_F(ModeDialogTest, ItStartsWith800x600And16BitsWhateverTheWindowStateHolds) {
  WindowState.mode = MODE_FULLSCREEN;
  WindowState.width = 1600;
  WindowState.height = 1200;
  WindowState.bitsPerPixel = 32;
  d.clicks = {IDCANCEL};
  RunDialog();
  EXPECT_TRUE(d.initResult);
  // 1006 to 1014: 640, the depth group box, 800, 1024, 1280, 1600, 16, 32, Fullscreen.
  EXPECT_EQ(d.checks, (std::vector<UINT>{0, 0, 1, 0, 0, 0, 1, 0, 0}));
}

TEST_F(ModeDialogTest, RunMapsTheFirstCheckedButtonsAndKeepsWhatNothingChecks) {
  // States the mouse cannot make (none or two checked in a group), set by the program itself.
  struct Case {
    const char* name;
    std::vector<int> checked;
    int width, height, bitsPerPixel;
  };
  const Case cases[] = {
      {"nothing checked", {}, 111, 222, 24},
      {"640x480 and 1600x1200", {IDC_RES_640, IDC_RES_1600, IDC_DEPTH_32}, 640, 480, 32},
      {"1024x768 and 1280x1024", {IDC_RES_1280, IDC_RES_1024}, 1024, 768, 24},
      {"both depths", {IDC_DEPTH_32, IDC_DEPTH_16, IDC_RES_1280}, 1280, 1024, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState = WindowStateRecord();
    WindowState.width = 111;
    WindowState.height = 222;
    WindowState.bitsPerPixel = 24;
    static const Case* current;
    current = &c;
    INT_PTR result = DialogBoxParamA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr,
        [](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
          INT_PTR handled = ModeDialogProc(dialog, message, wParam, lParam);
          if (message == WM_INITDIALOG) {
            for (int id = IDC_RES_640; id <= IDC_FULLSCREEN; ++id)
              CheckDlgButton(dialog, id, BST_UNCHECKED);
            for (int id : current->checked) CheckDlgButton(dialog, id, BST_CHECKED);
            EXPECT_TRUE(ModeDialogProc(dialog, WM_COMMAND, MAKEWPARAM(IDC_RUN, BN_CLICKED), 0));
          }
          return handled;
        },
        0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
    EXPECT_EQ(WindowState.width, c.width);
    EXPECT_EQ(WindowState.height, c.height);
    EXPECT_EQ(WindowState.bitsPerPixel, c.bitsPerPixel);
  }
}

TEST_F(ModeDialogTest, OtherMessagesAndCommandsAreLeftToTheDialogManager) {
  WindowState.width = 7;
  struct Case {
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {WM_COMMAND, MAKEWPARAM(IDC_RES_1600, BN_CLICKED)},
      {WM_COMMAND, MAKEWPARAM(IDC_FULLSCREEN, BN_CLICKED)},
      {WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)},
      {WM_PAINT, 0},
      {WM_CLOSE, 0},
      {WM_KEYDOWN, VK_ESCAPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << " " << c.wParam);
    EXPECT_EQ(ModeDialogProc(nullptr, c.message, c.wParam, 0), FALSE);
  }
  int code;
  EXPECT_FALSE(QuitQueued(&code));
  EXPECT_EQ(WindowState.width, 7);
  EXPECT_EQ(WindowState.mode, MODE_ASK);
}

struct Screen {
  const char* name;
  int width, height;
};

void PrintTo(const Screen& screen, std::ostream* out) {
  *out << screen.name;
}

class ModeDialogCentring : public ModeDialogTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(ModeDialogCentring, TheDialogIsCentredOnAScreenThatHoldsItElseAtTheTopLeftCorner) {
  const Screen& screen = GetParam();
  VirtualDisplay display(std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                         "x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  std::string geometry =
      testing::TempDir() + "mode-dialog-geometry-" + std::to_string(getpid()) + ".txt";
  d.extraCommands =
      "xdotool search --onlyvisible --name '^catmull-rom-spline$' getwindowgeometry --shell > " +
      geometry + "\nxdotool key Escape\n";
  RunDialog();

  EXPECT_EQ(d.before.left, 0) << "the template places the dialog at the origin";
  EXPECT_EQ(d.before.top, 0);
  int width = d.before.right, height = d.before.bottom;
  bool holds = width <= screen.width && height <= screen.height;
  EXPECT_EQ(d.after.left, holds ? screen.width / 2 - width / 2 : 0);
  EXPECT_EQ(d.after.top, holds ? screen.height / 2 - height / 2 : 0);
  EXPECT_EQ(d.after.right - d.after.left, width) << "moved, not resized";
  EXPECT_EQ(d.after.bottom - d.after.top, height);

  // Where the window really is on the screen.
  std::string shell = testing_support::ReadFile(geometry);
  std::remove(geometry.c_str());
  EXPECT_NE(shell.find("X=" + std::to_string(d.after.left) + "\n"), std::string::npos) << shell;
  EXPECT_NE(shell.find("Y=" + std::to_string(d.after.top) + "\n"), std::string::npos) << shell;
  EXPECT_NE(shell.find("WIDTH=" + std::to_string(width) + "\n"), std::string::npos) << shell;
  EXPECT_NE(shell.find("HEIGHT=" + std::to_string(height) + "\n"), std::string::npos) << shell;
}

// Odd screen sizes, so that every halving truncates; screens smaller than the dialog both ways,
// and in height only, where centring would put a part of it off the screen.
INSTANTIATE_TEST_SUITE_P(Screens, ModeDialogCentring,
                         ::testing::Values(Screen{"Large", 1023, 767}, Screen{"Small", 201, 199},
                                           Screen{"Short", 1023, 199}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

// ---- window creation in ask mode --------------------------------------------------------------

class AskedModeTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::Instance(); }
  std::vector<LogLine> Log() const { return ReadLogLines(workingDirectory.File("log.html")); }

  TempWorkingDirectory workingDirectory;
  InputScript script;
};

int framesDrawn = 0;
int CountFrame() {
  ++framesDrawn;
  return 0;
}

TEST_F(AskedModeTest, CancelStillCreatesTheWindowAndTheLoopEndsBeforeTheFirstFrame) {
  script.Start("xdotool key Escape\n");
  CreationSettings settings = SplineSettings();
  settings.frameCallback = CountFrame;
  Application* application = Application::Instance();
  ASSERT_TRUE(application->Initialise(settings));
  EXPECT_EQ(script.Wait(), 0);

  // Nothing was chosen: the mode stays "ask", treated as a window; the depth stays as it was.
  EXPECT_EQ(WindowState.mode, MODE_ASK);
  EXPECT_EQ(WindowState.bitsPerPixel, 0);
  EXPECT_TRUE(IsWindow(WindowState.window));
  EXPECT_NE(WindowState.renderContext, nullptr);

  application->Run();
  EXPECT_EQ(framesDrawn, 0);
  application->Shutdown();
  EXPECT_EQ(ReadLogLines(workingDirectory.File("log.html")),
            (std::vector<LogLine>{
                {COLOUR_INFO, "Using OpenGL"},
                {COLOUR_OK, "OpenGL window created"},
                {COLOUR_INFO, "Shutting Down..."},
                {COLOUR_INFO, "Shutting Down Window"},
                {COLOUR_OK, "Released Rendering Context"},
                {COLOUR_OK, "Released Device Context"},
                {COLOUR_OK, "Released HWND"},
                {COLOUR_OK, "Unregistered WNDCLASS"},
                {COLOUR_INFO, "Window Shutdown Complete"},
                {COLOUR_OK, "Window Destroyed"},
                {COLOUR_INFO, "Shutting Down Log"},
            }));
}

TEST_F(AskedModeTest, RunCreatesTheChosenWindowButAppliesTheCallersSizeFirst) {
  // The keyboard way: Tab from Cancel to Run, then Enter presses the focused button.
  script.Start("xdotool key Tab Return\n");
  GlWindow window;
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 0, 0, 1024, 768, 32, MODE_ASK));
  EXPECT_EQ(script.Wait(), 0);

  EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
  EXPECT_EQ(WindowState.bitsPerPixel, 16);
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cColorBits, 16);
  RECT outer;
  ASSERT_TRUE(GetWindowRect(WindowState.window, &outer));
  EXPECT_EQ(outer.right - outer.left, 800) << "the window has the dialog's size";
  EXPECT_EQ(outer.bottom - outer.top, 600);
  EXPECT_TRUE(WindowState.resized) << "the size message recorded the client size";
  RECT client;
  GetClientRect(WindowState.window, &client);
  EXPECT_EQ(WindowState.width, client.right);
  EXPECT_EQ(WindowState.height, client.bottom);
  // Until the main loop applies the recorded size, the viewport is the caller's 1024 x 768.
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 1024);
  EXPECT_EQ(viewport[3], 768);
  EXPECT_TRUE(Log().empty());
}

TEST_F(AskedModeTest, FullscreenChosenOnADisplayThatHasTheModeIsGranted) {
  VirtualDisplay display("800x600x16");
  ASSERT_TRUE(display.ok());
  display.Use();
  // Shift+Tab from Cancel to the last tab stop, the Fullscreen box, Space checks it, and Enter
  // presses the dialog's default, Run.
  script.Start("xdotool key shift+Tab space Return\n");
  GlWindow window;
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_ASK));
  EXPECT_EQ(script.Wait(), 0);
  EXPECT_EQ(WindowState.mode, MODE_FULLSCREEN);
  EXPECT_EQ(WindowState.bitsPerPixel, 16);
  EXPECT_TRUE(Log().empty()) << "no fall-back";
  window.Destroy();
  EXPECT_EQ(Log().at(1), (LogLine{COLOUR_OK, "Fullscreen mode released"}));
}

TEST_F(AskedModeTest, FullscreenChosenOnADisplayWithoutTheModeFallsBackToAWindow) {
  VirtualDisplay display("1024x768x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  script.Start("xdotool key shift+Tab space Return\n");
  GlWindow window;
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_ASK));
  EXPECT_EQ(script.Wait(), 0);
  EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
  EXPECT_EQ(
      Log(),
      (std::vector<LogLine>{
          {COLOUR_FAIL, "Fullscreen mode (800x600x16) not supported, using windowed mode "}}));
}

}  // namespace
