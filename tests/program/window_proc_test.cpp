// The OpenGL window's procedure, message by message: what each one changes, what it returns and
// whether it reaches default processing.
//
// This program links with --wrap on DefWindowProcA (see CMakeLists.txt), so every call the
// procedure makes to default processing is seen here before the layer's own one runs.
#include "window/window_proc.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "demo/control_points.h"
#include "window/window_state.h"

namespace {

struct DefaultCall {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// These are globals because the linker calls the wrapper as a plain function with no access to the
// fixture. SetUp clears the list and the override for each test.
std::vector<DefaultCall> defaultCalls;
// When set, the wrapper returns defaultResult in place of the real result. A test can then tell a
// value passed through from default processing apart from one the procedure chose itself.
bool overrideDefaultResult = false;
LRESULT defaultResult = 0;

}  // namespace

// Under --wrap the linker binds this name to the real DefWindowProcA, and sends calls to
// DefWindowProcA to the wrapper below.
extern "C" LRESULT __real_DefWindowProcA(HWND, UINT, WPARAM, LPARAM);

extern "C" LRESULT __wrap_DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before forwarding, because the real function may send messages back to the procedure;
  // an outer call therefore stands in the list ahead of any it causes.
  defaultCalls.push_back({window, message, wParam, lParam});
  LRESULT result = __real_DefWindowProcA(window, message, wParam, lParam);
  return overrideDefaultResult ? defaultResult : result;
}

namespace {

// A real window of a class whose procedure is WindowProc, so that default processing can send
// messages back to it.
class WindowProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WindowProcTest";
    // The class is registered for each test and removed in TearDown. Registering the name a second
    // time while it still exists would fail.
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window = CreateWindowExA(0, "WindowProcTest", "window procedure", WS_OVERLAPPEDWINDOW, 0, 0,
                             320, 240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    DrainQueue();
    // Whatever creation sent is not part of the case.
    WindowState = WindowStateRecord();
    ResetControlPoints();
    defaultCalls.clear();
    overrideDefaultResult = false;
  }

  void TearDown() override {
    // The window goes first, because a class cannot be unregistered while one of its windows
    // exists.
    DestroyWindow(window);
    UnregisterClassA("WindowProcTest", GetModuleHandleA(nullptr));
  }

  // Takes every queued message without dispatching it; true when a quit request was among them.
  bool DrainQueue(int* exitCode = nullptr) {
    bool quit = false;
    MSG msg;
    // The null window filter matters: a quit request belongs to the thread and not to a window, so
    // filtering by window would miss it.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        if (exitCode) *exitCode = static_cast<int>(msg.wParam);
      }
    }
    return quit;
  }

  // Calls the procedure directly instead of going through the queue, so its return value is
  // available and its effect is complete on return.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(window, message, wParam, lParam);
  }

  bool PassedOn(UINT message) const {
    for (const DefaultCall& call : defaultCalls)
      if (call.message == message) return true;
    return false;
  }

  // The control points as they stand now, for comparing whole tables.
  static std::vector<std::pair<float, float>> Points() {
    std::vector<std::pair<float, float>> points;
    for (const ControlPoint& p : ControlPointTable) points.emplace_back(p.x, p.y);
    return points;
  }

  HWND window = nullptr;
};

struct SizeCase {
  WPARAM kind;
  int width;
  int height;
};

TEST_F(WindowProcTest, SizeMessagesRecordTheClientSizeAndSetTheResizedFlag) {
  const SizeCase cases[] = {
      {SIZE_RESTORED, 784, 561},
      {SIZE_MINIMIZED, 0, 0},  // a minimised window reports 0 x 0
      {SIZE_MAXIMIZED, 1280, 1001},
      {SIZE_RESTORED, 65535, 65535},  // the full 16 bits of each half, unsigned
      {SIZE_RESTORED, 1, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Reset for each case, or the flag and size left by the previous case could satisfy the
    // checks.
    WindowState = WindowStateRecord();
    defaultCalls.clear();
    // The width travels in the low 16 bits and the height in the high 16. Reading the halves as
    // signed would turn 65535 into -1, which the fourth case would catch.
    EXPECT_EQ(Send(WM_SIZE, c.kind, MAKELPARAM(c.width, c.height)), 0);
    EXPECT_TRUE(WindowState.resized);
    EXPECT_EQ(WindowState.width, c.width);
    EXPECT_EQ(WindowState.height, c.height);
    EXPECT_FALSE(PassedOn(WM_SIZE));
  }
}

TEST_F(WindowProcTest, SizeMessagesChangeNothingElseInTheWindowState) {
  // Marks three fields with recognisable values, so a handler that rewrote the whole record would
  // be noticed.
  WindowState.mode = MODE_FULLSCREEN;
  WindowState.x = 7;
  WindowState.bitsPerPixel = 16;
  Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 200));
  EXPECT_EQ(WindowState.mode, MODE_FULLSCREEN);
  EXPECT_EQ(WindowState.x, 7);
  EXPECT_EQ(WindowState.bitsPerPixel, 16);
}

TEST_F(WindowProcTest, CloseRequestsQuitWithCodeZeroAndKeepsTheWindow) {
  EXPECT_EQ(Send(WM_CLOSE, 0, 0), 0);
  // Starts at -1 so that the 0 checked below must come from the quit message.
  int code = -1;
  EXPECT_TRUE(DrainQueue(&code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(IsWindow(window)) << "the window is left for the shutdown";
  EXPECT_FALSE(PassedOn(WM_CLOSE));
}

struct KeyCase {
  const char* name;
  WPARAM key;
  bool quits;
  int selected;    // SelectedPoint afterwards
  int movedPoint;  // -1 when nothing moves
  float x, y;      // the moved point afterwards
};

TEST_F(WindowProcTest, KeyDownsActByVirtualKeyAndNeverReachDefaultProcessing) {
  // The slash and the colon are the character codes directly before '0' and after '9', so they
  // test both ends of the digit range. The keypad digits have key codes of their own and must not
  // select a point.
  const KeyCase cases[] = {
      {"Escape", VK_ESCAPE, true, 1, -1, 0, 0},
      {"Left", VK_LEFT, false, 1, 1, 29, 50},
      {"Up", VK_UP, false, 1, 1, 30, 51},
      {"Right", VK_RIGHT, false, 1, 1, 31, 50},
      {"Down", VK_DOWN, false, 1, 1, 30, 49},
      {"digit 0", '0', false, 0, -1, 0, 0},
      {"digit 1", '1', false, 1, -1, 0, 0},
      {"digit 5", '5', false, 5, -1, 0, 0},
      {"digit 9", '9', false, 9, -1, 0, 0},
      {"keypad 0", VK_NUMPAD0, false, 1, -1, 0, 0},
      {"keypad 3", VK_NUMPAD0 + 3, false, 1, -1, 0, 0},
      {"keypad 9", VK_NUMPAD9, false, 1, -1, 0, 0},
      {"letter A", 'A', false, 1, -1, 0, 0},
      {"slash below the digits", '/', false, 1, -1, 0, 0},
      {"colon above the digits", ':', false, 1, -1, 0, 0},
      {"Space", VK_SPACE, false, 1, -1, 0, 0},
      {"Return", VK_RETURN, false, 1, -1, 0, 0},
      {"F1", VK_F1, false, 1, -1, 0, 0},
      {"Home", VK_HOME, false, 1, -1, 0, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with point 1 selected, so a 1 in the selected column for a key without
    // effect means the selection was left alone.
    ResetControlPoints();
    auto expected = Points();
    // Only the moved point is changed in the expected table; comparing whole tables then also
    // proves that the other nine stayed put.
    if (c.movedPoint >= 0) expected[c.movedPoint] = {c.x, c.y};
    defaultCalls.clear();
    EXPECT_EQ(Send(WM_KEYDOWN, c.key, 1), 0);
    // Draining also removes the quit request of the Escape case, which would otherwise be found by
    // the next one.
    EXPECT_EQ(DrainQueue(), c.quits);
    EXPECT_EQ(SelectedPoint, c.selected);
    EXPECT_EQ(Points(), expected);
    EXPECT_TRUE(defaultCalls.empty());
  }
}

TEST_F(WindowProcTest, EveryAutoRepeatedArrowKeyDownMovesThePointOnce) {
  const LPARAM repeat = (LPARAM(1) << 30) | 1;  // previous key state down: an auto-repeat
  Send(WM_KEYDOWN, VK_RIGHT, 1);
  // One first press and four repeats make five steps, from x = 30 to 35.
  for (int i = 0; i < 4; ++i) Send(WM_KEYDOWN, VK_RIGHT, repeat);
  EXPECT_EQ(ControlPointTable[1].x, 35.0f);
  EXPECT_EQ(ControlPointTable[1].y, 50.0f);
}

TEST_F(WindowProcTest, DigitThreeThenLeftTwiceLeavesPointThreeAtSixtyThirtyFive) {
  Send(WM_KEYDOWN, '3', 1);
  Send(WM_KEYDOWN, VK_LEFT, 1);
  Send(WM_KEYDOWN, VK_LEFT, 1);
  EXPECT_EQ(ControlPointTable[3].x, 60.0f);
  EXPECT_EQ(ControlPointTable[3].y, 35.0f);
  EXPECT_EQ(ControlPointTable[1].x, 30.0f) << "point 1 was not selected any more";
}

struct CommandCase {
  const char* name;
  WPARAM command;
  LPARAM lParam;
};

TEST_F(WindowProcTest, ScreenSaverAndMonitorPowerCommandsAreSwallowed) {
  const CommandCase cases[] = {
      {"screen saver", SC_SCREENSAVE, 0},
      {"monitor low power", SC_MONITORPOWER, 1},
      {"monitor off", SC_MONITORPOWER, 2},
      {"monitor on", SC_MONITORPOWER, -1},
      // The low four bits are the system's own; the command is the same.
      {"screen saver with system bits", SC_SCREENSAVE | 0x2, 0},
      {"monitor off with system bits", SC_MONITORPOWER | 0xF, 2},
  };
  // With the override on, anything taken from default processing would come back as 0x5A5A, so the
  // 0 expected below must be the procedure's own answer.
  overrideDefaultResult = true;
  defaultResult = 0x5A5A;
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    defaultCalls.clear();
    EXPECT_EQ(Send(WM_SYSCOMMAND, c.command, c.lParam), 0);
    EXPECT_TRUE(defaultCalls.empty());
  }
}

TEST_F(WindowProcTest, OtherSystemCommandsAndMessagesReachDefaultProcessingUnchanged) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {"minimise command", WM_SYSCOMMAND, 0xF020, 0},
      {"maximise command", WM_SYSCOMMAND, 0xF030, MAKELPARAM(10, 20)},
      {"a command next to the screen saver", WM_SYSCOMMAND, 0xF150, 0},
      {"paint", WM_PAINT, 0, 0},
      {"character", WM_CHAR, 'a', 1},
      {"key up of Escape", WM_KEYUP, VK_ESCAPE, LPARAM(0xC0000001u)},
      {"mouse move", WM_MOUSEMOVE, 0, MAKELPARAM(5, 6)},
      {"a user message", WM_USER + 7, 123, -45},
  };
  const auto points = Points();
  overrideDefaultResult = true;
  defaultResult = 0x5A5A;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaultCalls.clear();
    EXPECT_EQ(Send(c.message, c.wParam, c.lParam), 0x5A5A) << "the default result is returned";
    // Exactly one call is allowed, so a message forwarded twice fails as well as one that is
    // dropped.
    ASSERT_EQ(defaultCalls.size(), 1u);
    EXPECT_EQ(defaultCalls[0].window, window);
    EXPECT_EQ(defaultCalls[0].message, c.message);
    EXPECT_EQ(defaultCalls[0].wParam, c.wParam);
    EXPECT_EQ(defaultCalls[0].lParam, c.lParam);
    // Matters above all for the key up of Escape, which must not quit the way the key down does.
    EXPECT_FALSE(DrainQueue());
  }
  // Checked once after the loop: the state is not reset between cases, so a change made by any of
  // them would still show here.
  EXPECT_FALSE(WindowState.resized);
  EXPECT_EQ(Points(), points);
  EXPECT_EQ(SelectedPoint, 1);
}

TEST_F(WindowProcTest, TheCloseCommandBecomesACloseMessageAndAQuitRequest) {
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  // The override is off, so the real default processing runs and sends WM_CLOSE back into
  // WindowProc. That nested message is handled there without a second default call, which is why
  // one entry is expected.
  ASSERT_EQ(defaultCalls.size(), 1u);
  EXPECT_EQ(defaultCalls[0].wParam, WPARAM(SC_CLOSE));
  int code = -1;
  EXPECT_TRUE(DrainQueue(&code)) << "default processing sent WM_CLOSE back to the procedure";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(IsWindow(window));
}

}  // namespace
