// Contract tests of the layer's windows and window messages on the test command's X display:
// what the X server sees of a window, and which messages real X input turns into.
// GoogleTest before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// clang-format on

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/input_ready.h"
#include "support/num_lock.h"
#include "support/plain_manager.h"
#include "support/wait.h"
#include "support/window_manager.h"
#include "support/xvfb.h"

namespace {

using testing_support::NumLock;
using testing_support::RunCapture;
using testing_support::VirtualDisplay;
using testing_support::WindowManager;

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> seen;
bool swallowScreenSaver = false;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({window, message, wParam, lParam});
  if (message == WM_CLOSE) return 0;  // keeps the window, as a program that asks first does
  if (message == WM_SYSCOMMAND && swallowScreenSaver &&
      (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER))
    return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<Seen> Only(UINT message) {
  std::vector<Seen> out;
  for (const Seen& s : seen)
    if (s.message == message) out.push_back(s);
  return out;
}

unsigned long XIdOf(HWND window) {
  layer::Window* w = layer::FindWindow(window);
  if (!w || !w->native) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w->native, &info)) return 0;
  return info.info.x11.window;
}

std::string Id(HWND window) {
  return std::to_string(XIdOf(window));
}

// Takes, translates and dispatches messages until `done` holds or about three seconds pass.
template <typename Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < 600; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    SDL_Delay(5);
  }
  return false;
}

// The window can take real input: the X server has it viewable and focused (after giving it the
// focus, with `focus`), and SDL has seen the focus arrive, so its keys are the window's.
bool ReadyForInput(HWND window, bool focus = true) {
  layer::Window* w = layer::FindWindow(window);
  std::string why;
  if (!w || !w->native) return false;
  if (!testing_support::WaitForInput(Id(window), 20, focus, "", &why)) {
    ADD_FAILURE() << "the window cannot take input: " << why;
    return false;
  }
  SDL_Window* native = w->native;
  if (!PumpUntil([native] { return SDL_GetKeyboardFocus() == native; })) {
    ADD_FAILURE() << "SDL never saw the window gain the focus";
    return false;
  }
  return true;
}

int XwininfoField(const std::string& info, const std::string& field) {
  size_t at = info.find(field);
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + field.size());
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests need an X display";
    seen.clear();
    swallowScreenSaver = false;
    instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = instance;
    wc.lpszClassName = "LayerTestClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    for (HWND w : layer::AllWindows()) DestroyWindow(w);
    UnregisterClassA("LayerTestClass", instance);
  }
  HWND Open(const char* caption, DWORD style, int x, int y, int width, int height) {
    return CreateWindowExA(WS_EX_APPWINDOW, "LayerTestClass", caption, style, x, y, width, height,
                           nullptr, nullptr, instance, nullptr);
  }
  // A shown window with the keyboard focus, as the program's window is after creation.
  HWND OpenFocused() {
    HWND w = Open("Keys", WS_OVERLAPPEDWINDOW, 20, 20, 320, 240);
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    SetFocus(w);
    EXPECT_TRUE(ReadyForInput(w));
    seen.clear();
    return w;
  }
  HINSTANCE instance = nullptr;
};

TEST_F(WindowTest, XServerSeesCaptionPositionAndOuterSize) {
  HWND w = Open("Catmull-Rom Spline", WS_OVERLAPPEDWINDOW, 40, 30, 640, 480);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  std::string info = RunCapture("xwininfo -id " + Id(w));
  EXPECT_NE(info.find("\"Catmull-Rom Spline\""), std::string::npos) << info;
  EXPECT_EQ(XwininfoField(info, "Absolute upper-left X:"), 40) << info;
  EXPECT_EQ(XwininfoField(info, "Absolute upper-left Y:"), 30) << info;
  // Without a window manager there is no frame: the client area is the whole outer size.
  EXPECT_EQ(XwininfoField(info, "Width:"), 640) << info;
  EXPECT_EQ(XwininfoField(info, "Height:"), 480) << info;
  EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;

  RECT outer{}, client{};
  ASSERT_TRUE(GetWindowRect(w, &outer));
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  EXPECT_EQ(outer.right, 680);
  EXPECT_EQ(outer.bottom, 510);
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
}

// The X property `name` of a native window as unsigned 32-bit items.
std::vector<long> LongsOf(HWND window, const char* name) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  std::vector<long> values;
  if (!SDL_GetWindowWMInfo(layer::FindWindow(window)->native, &info)) return values;
  Display* x = info.info.x11.display;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, info.info.x11.window, XInternAtom(x, name, False), 0, 1 << 20, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // 32 bits on the wire; Xlib sign-extends them into its longs.
    for (unsigned long i = 0; i < count; ++i)
      values.push_back(static_cast<long>(static_cast<uint32_t>(reinterpret_cast<long*>(data)[i])));
  }
  if (data) XFree(data);
  return values;
}

// The icon the build made, as 0xAARRGGBB pixels.
std::vector<long> IconPixels(int size) {
  std::string path = std::string(CRS_BINARY_DIR) + "/icons/" + std::to_string(size) + "x" +
                     std::to_string(size) + "/catmull-rom-spline.png";
  std::string rgba = RunCapture("/usr/bin/convert '" + path + "' -depth 8 rgba:-");
  std::vector<long> pixels;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    auto byte = [&](size_t k) {
      return static_cast<long>(static_cast<unsigned char>(rgba[i + k]));
    };
    pixels.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
  }
  return pixels;
}

// Docks and window lists group windows by their class and match it to the menu entry: every
// window of the program, the dialog as well as the OpenGL window, carries the program's name as
// its class, its process id and the program's icon, whatever its Win32 class; a window without a
// caption is titled with the program's name.
TEST_F(WindowTest, EveryWindowCarriesTheProgramsClassProcessIdIconAndATitle) {
  struct Case {
    const char* caption;
    DWORD style;
    const char* title;
  };
  const Case cases[] = {{"Catmull-Rom Spline", WS_OVERLAPPEDWINDOW, "Catmull-Rom Spline"},
                        {"", WS_POPUP, "catmull-rom-spline"},
                        {"", WS_POPUP | WS_CAPTION, "catmull-rom-spline"}};
  const int sizes[] = {16, 32, 48, 64, 128};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("caption \"") + c.caption + "\"");
    HWND w = Open(c.caption, c.style, 10, 10, 200, 100);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);
    std::string props = RunCapture("xprop -id " + Id(w) + " WM_CLASS _NET_WM_NAME WM_NAME");
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"catmull-rom-spline\", \"catmull-rom-spline\""),
              std::string::npos)
        << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"" + std::string(c.title) + "\""),
              std::string::npos)
        << props;
    EXPECT_EQ(LongsOf(w, "_NET_WM_PID"), std::vector<long>{static_cast<long>(getpid())});
    std::vector<long> icon = LongsOf(w, "_NET_WM_ICON");
    size_t at = 0;
    for (int size : sizes) {
      SCOPED_TRACE("the " + std::to_string(size) + " pixel icon");
      ASSERT_LE(at + 2, icon.size());
      EXPECT_EQ(icon[at], size);
      EXPECT_EQ(icon[at + 1], size);
      std::vector<long> expected = IconPixels(size);
      ASSERT_EQ(expected.size(), static_cast<size_t>(size * size));
      ASSERT_LE(at + 2 + expected.size(), icon.size());
      auto differs = std::mismatch(expected.begin(), expected.end(), icon.begin() + at + 2);
      EXPECT_TRUE(differs.first == expected.end())
          << "pixel " << (differs.first - expected.begin()) << " is 0x" << std::hex
          << *differs.second << ", not the build icon's 0x" << *differs.first;
      at += 2 + expected.size();
    }
    EXPECT_EQ(at, icon.size());
    DestroyWindow(w);
  }
}

TEST_F(WindowTest, AnsiCaptionReachesTheXServerAsUtf8) {
  HWND w = Open("Spline \xE9t\xE9 \x80", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  ASSERT_NE(w, nullptr);
  std::string name = RunCapture("xprop -id " + Id(w) + " _NET_WM_NAME");
  EXPECT_NE(name.find("Spline \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << name;
}

TEST_F(WindowTest, PopupHasNoDecorationsAndOverlappedWindowHas) {
  // SDL writes the Motif hints only once a window manager has made their atom; stand in for it.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XInternAtom(x, "_MOTIF_WM_HINTS", False);
  XSync(x, False);
  HWND popup = Open("Popup", WS_POPUP, 0, 0, 200, 100);
  HWND framed = Open("Framed", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(framed, nullptr);
  // SDL asks the window manager for decorations through the Motif hints: the third value.
  auto decorations = [](HWND w) {
    std::string hints = RunCapture("xprop -id " + Id(w) + " _MOTIF_WM_HINTS");
    size_t comma = hints.find(',');
    comma = comma == std::string::npos ? comma : hints.find(',', comma + 1);
    if (comma == std::string::npos) return std::string("none: ") + hints;
    return std::to_string(std::strtol(hints.c_str() + comma + 1, nullptr, 0));
  };
  EXPECT_EQ(decorations(popup), "0");
  EXPECT_EQ(decorations(framed), "1");
  XCloseDisplay(x);
}

TEST_F(WindowTest, WmSizeArrivesDuringShowWindowAndAfterEachResize) {
  HWND w = Open("Sizes", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Only(WM_SIZE).empty()) << "no size before the window is shown";
  EXPECT_FALSE(ShowWindow(w, SW_SHOW)) << "it was hidden";
  // Sent, not posted: it has reached the procedure before ShowWindow returned.
  auto sizes = Only(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].window, w);
  EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 400);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 300);

  seen.clear();
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER));
  sizes = Only(WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(LOWORD(sizes.back().lParam), 500);
  EXPECT_EQ(HIWORD(sizes.back().lParam), 350);
  EXPECT_EQ(XwininfoField(RunCapture("xwininfo -id " + Id(w)), "Width:"), 500);

  // A size change made by someone else arrives through the queue.
  seen.clear();
  RunCapture("xdotool windowsize " + Id(w) + " 360 270");
  EXPECT_TRUE(PumpUntil([] {
    auto s = Only(WM_SIZE);
    return !s.empty() && LOWORD(s.back().lParam) == 360 && HIWORD(s.back().lParam) == 270;
  }));
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 360);
  EXPECT_EQ(client.bottom, 270);
}

TEST_F(WindowTest, MinimisingReportsZeroSizeMinimized) {
  HWND w = Open("Minimise", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ShowWindow(w, SW_SHOW);
  seen.clear();
  ShowWindow(w, SW_MINIMIZE);
  auto sizes = Only(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_MINIMIZED);
  EXPECT_EQ(sizes[0].lParam, 0);
  seen.clear();
  ShowWindow(w, SW_RESTORE);
  sizes = Only(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(LOWORD(sizes[0].lParam), 300);
}

TEST_F(WindowTest, SetWindowPosMovesTheOuterRectangle) {
  HWND w = Open("Move", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(SetWindowPos(w, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  EXPECT_TRUE(PumpUntil([&] {
    std::string info = RunCapture("xwininfo -id " + Id(w));
    return XwininfoField(info, "Absolute upper-left X:") == 120 &&
           XwininfoField(info, "Absolute upper-left Y:") == 90;
  }));
  RECT outer{};
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.left, 120);
  EXPECT_EQ(outer.top, 90);
  EXPECT_EQ(outer.right - outer.left, 300);
}

struct KeyCase {
  const char* xdotoolKey;
  WPARAM virtualKey;
  int scanCode;
  bool extended;
};

// Real key presses through XTEST on the focused window.
TEST_F(WindowTest, KeysGiveWindowsVirtualKeysAndScanCodes) {
  const KeyCase cases[] = {
      {"Left", VK_LEFT, 0x4B, true},
      {"Up", VK_UP, 0x48, true},
      {"Right", VK_RIGHT, 0x4D, true},
      {"Down", VK_DOWN, 0x50, true},
      {"0", '0', 0x0B, false},
      {"1", '1', 0x02, false},
      {"5", '5', 0x06, false},
      {"9", '9', 0x0A, false},
      {"Escape", VK_ESCAPE, 0x01, false},
      {"Return", VK_RETURN, 0x1C, false},
      {"a", 'A', 0x1E, false},
      {"space", VK_SPACE, 0x39, false},
      {"Tab", VK_TAB, 0x0F, false},
      {"Shift_L", VK_SHIFT, 0x2A, false},
      {"Control_L", VK_CONTROL, 0x1D, false},
      {"Delete", VK_DELETE, 0x53, true},
      {"KP_Enter", VK_RETURN, 0x1C, true},
      {"KP_Divide", VK_DIVIDE, 0x35, true},
      {"F5", VK_F1 + 4, 0x3F, false},
  };
  HWND w = OpenFocused();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.xdotoolKey);
    seen.clear();
    RunCapture(std::string("xdotool key ") + c.xdotoolKey);
    ASSERT_TRUE(PumpUntil([] { return !Only(WM_KEYUP).empty(); }));
    auto downs = Only(WM_KEYDOWN), ups = Only(WM_KEYUP);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].window, w);
    EXPECT_EQ(downs[0].wParam, c.virtualKey);
    LPARAM expected = 1 | (c.scanCode << 16) | (c.extended ? 1 << 24 : 0);
    EXPECT_EQ(downs[0].lParam, expected);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wParam, c.virtualKey);
    EXPECT_EQ((uint32_t)ups[0].lParam, (uint32_t)expected | 0xC0000000u);
  }
}

// The Num Lock key pressed and released on the focused window, its messages taken.
bool PressNumLockKey() {
  seen.clear();
  RunCapture("xdotool key Num_Lock");
  return PumpUntil([] {
    for (const Seen& s : Only(WM_KEYUP))
      if (s.wParam == 0x90) return true;  // VK_NUMLOCK
    return false;
  });
}

// Real key presses of the keypad's keys, named by their first level: with Num Lock off X gives
// that level, with it on the digit (given "KP_4", xdotool would set Num Lock itself).
TEST_F(WindowTest, KeypadGivesNavigationKeysWithNumLockOffAndDigitsWithItOn) {
  struct Key {
    const char* xdotoolKey;
    WPARAM off, on;  // the virtual key with Num Lock off and on
    int scanCode;
    char character;  // typed with Num Lock on
  };
  const Key keys[] = {
      {"KP_Insert", VK_INSERT, VK_NUMPAD0, 0x52, '0'},
      {"KP_End", VK_END, VK_NUMPAD0 + 1, 0x4F, '1'},
      {"KP_Down", VK_DOWN, VK_NUMPAD0 + 2, 0x50, '2'},
      {"KP_Next", VK_NEXT, VK_NUMPAD0 + 3, 0x51, '3'},
      {"KP_Left", VK_LEFT, VK_NUMPAD0 + 4, 0x4B, '4'},
      {"KP_Begin", VK_CLEAR, VK_NUMPAD0 + 5, 0x4C, '5'},
      {"KP_Right", VK_RIGHT, VK_NUMPAD0 + 6, 0x4D, '6'},
      {"KP_Home", VK_HOME, VK_NUMPAD0 + 7, 0x47, '7'},
      {"KP_Up", VK_UP, VK_NUMPAD0 + 8, 0x48, '8'},
      {"KP_Prior", VK_PRIOR, VK_NUMPAD0 + 9, 0x49, '9'},
      {"KP_Delete", VK_DELETE, VK_DECIMAL, 0x53, '.'},
  };
  enum class How { Key, OtherClient };
  struct State {
    const char* name;
    How how;
    bool on;
  };
  // Each state differs from the one before; the X server starts with Num Lock off.
  const State states[] = {
      {"off", How::OtherClient, false},
      {"on with the Num Lock key", How::Key, true},
      {"off with the Num Lock key", How::Key, false},
      {"on from another client", How::OtherClient, true},
      {"off from another client", How::OtherClient, false},
  };
  // Set with the Num Lock key, as a user sets it, or from another client, which no key event of
  // the window tells.
  NumLock numLock;
  ASSERT_TRUE(numLock.ok()) << "no Num Lock modifier on the X server";
  OpenFocused();
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    if (state.how == How::Key) {
      ASSERT_NE(numLock.On(), state.on);
      ASSERT_TRUE(PressNumLockKey());
    } else {
      numLock.Lock(state.on);
    }
    ASSERT_EQ(numLock.On(), state.on);
    for (const Key& key : keys) {
      SCOPED_TRACE(key.xdotoolKey);
      seen.clear();
      RunCapture(std::string("xdotool key ") + key.xdotoolKey);
      ASSERT_TRUE(PumpUntil([] { return !Only(WM_KEYUP).empty(); }));
      auto downs = Only(WM_KEYDOWN), ups = Only(WM_KEYUP), chars = Only(WM_CHAR);
      WPARAM expected = state.on ? key.on : key.off;
      ASSERT_EQ(downs.size(), 1u);
      EXPECT_EQ(downs[0].wParam, expected);
      // The keypad's own scan code, never the extended bit of the separate navigation keys.
      EXPECT_EQ(downs[0].lParam, 1 | (key.scanCode << 16));
      ASSERT_EQ(ups.size(), 1u);
      EXPECT_EQ(ups[0].wParam, expected);
      if (state.on) {
        ASSERT_EQ(chars.size(), 1u) << "with Num Lock on the key types its character";
        EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(key.character));
      } else {
        EXPECT_TRUE(chars.empty()) << "a navigation key types nothing";
      }
    }
  }
}

TEST_F(WindowTest, ShiftedDigitStillGivesTheDigitCodeButTypesTheShiftedCharacter) {
  OpenFocused();
  RunCapture("xdotool key shift+3");
  ASSERT_TRUE(PumpUntil([] { return Only(WM_KEYUP).size() >= 2; }));
  auto downs = Only(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].wParam, (WPARAM)VK_SHIFT);
  EXPECT_EQ(downs[1].wParam, (WPARAM)'3');
  auto chars = Only(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wParam, (WPARAM)'#');  // the layout's shift level: US here
}

TEST_F(WindowTest, AutoRepeatGivesOneKeyDownPerRepeatWithPreviousStateBit) {
  OpenFocused();
  RunCapture("xset r rate 200 30");
  RunCapture("xdotool keydown Right; sleep 0.8; xdotool keyup Right");
  RunCapture("xset r rate");  // the server's default again, for whoever comes next
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_KEYUP).empty(); }));
  auto downs = Only(WM_KEYDOWN);
  ASSERT_GE(downs.size(), 3u) << "the X server repeats a held key";
  EXPECT_EQ(downs[0].lParam & (1 << 30), 0) << "the first press was up before";
  for (size_t i = 1; i < downs.size(); ++i) {
    EXPECT_EQ(downs[i].wParam, (WPARAM)VK_RIGHT);
    EXPECT_EQ(downs[i].lParam & 0xFFFF, 1) << "one message per repeat";
    EXPECT_NE(downs[i].lParam & (1 << 30), 0) << "repeat " << i;
  }
  EXPECT_EQ(Only(WM_KEYUP).size(), 1u);
}

// The close request a window manager sends for the close button: WM_PROTOCOLS with
// WM_DELETE_WINDOW, sent from another X client.
TEST_F(WindowTest, CloseRequestBecomesWmClose) {
  HWND w = Open("Close me", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
  ShowWindow(w, SW_SHOW);
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = XIdOf(w);
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, XIdOf(w), False, NoEventMask, &e);
  XFlush(x);
  XCloseDisplay(x);
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_CLOSE).empty(); }));
  EXPECT_EQ(Only(WM_CLOSE)[0].window, w);
  EXPECT_TRUE(IsWindow(w)) << "a procedure that returns 0 keeps its window";
}

TEST_F(WindowTest, WmCloseThroughDefWindowProcDestroysTheWindow) {
  HWND w = Open("Default close", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
  unsigned long xid = XIdOf(w);
  DefWindowProcA(w, WM_SYSCOMMAND, SC_CLOSE, 0);  // SC_CLOSE → WM_CLOSE (recorded, kept)
  EXPECT_EQ(Only(WM_CLOSE).size(), 1u);
  EXPECT_TRUE(IsWindow(w));
  DefWindowProcA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(Only(WM_DESTROY).size(), 1u);
  std::string info = RunCapture("xwininfo -id " + std::to_string(xid) + " 2>&1");
  EXPECT_NE(info.find("No such window"), std::string::npos) << info;
}

TEST_F(WindowTest, MouseMessagesCarryClientCoordinates) {
  HWND w = Open("Mouse", WS_POPUP, 100, 80, 300, 200);
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(ReadyForInput(w));
  seen.clear();
  RunCapture("xdotool mousemove 130 105 click 1");
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_LBUTTONUP).empty(); }));
  auto moves = Only(WM_MOUSEMOVE), downs = Only(WM_LBUTTONDOWN), ups = Only(WM_LBUTTONUP);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(LOWORD(moves.back().lParam), 30);
  EXPECT_EQ(HIWORD(moves.back().lParam), 25);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].window, w);
  EXPECT_EQ(LOWORD(downs[0].lParam), 30);
  EXPECT_EQ(HIWORD(downs[0].lParam), 25);
  EXPECT_EQ(downs[0].wParam & 0x1, 1u) << "MK_LBUTTON while down";
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].wParam & 0x1, 0u);
}

TEST_F(WindowTest, FocusMovesBetweenWindowsWithKillAndSetFocus) {
  HWND a = Open("A", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  HWND b = Open("B", WS_OVERLAPPEDWINDOW, 300, 0, 200, 150);
  ShowWindow(a, SW_SHOW);
  ShowWindow(b, SW_SHOW);
  seen.clear();
  SetFocus(a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(SetFocus(b), a) << "returns the previous focus";
  EXPECT_EQ(GetFocus(), b);
  auto kills = Only(WM_KILLFOCUS), sets = Only(WM_SETFOCUS);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].window, a);
  EXPECT_EQ(sets[1].window, b);
  EXPECT_EQ(sets[1].wParam, (WPARAM)a);
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].window, a);
  EXPECT_EQ(kills[0].wParam, (WPARAM)b);
  // Keys then go to b, where the X focus now is: the layer gave it, the test only waits for it.
  ASSERT_TRUE(ReadyForInput(b, false));
  seen.clear();
  RunCapture("xdotool key Up");
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_KEYUP).empty(); }));
  EXPECT_EQ(Only(WM_KEYDOWN).at(0).window, b);
}

TEST_F(WindowTest, KeysGoToAFocusedChildOfTheNativeWindow) {
  HWND top = OpenFocused();
  HWND child = CreateWindowExA(0, "LayerTestClass", "child", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20,
                               top, reinterpret_cast<HMENU>(7), instance, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(layer::FindWindow(child)->native, nullptr) << "children have no native window";
  SetFocus(child);
  seen.clear();
  RunCapture("xdotool key Down");
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_KEYUP).empty(); }));
  EXPECT_EQ(Only(WM_KEYDOWN).at(0).window, child);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(child, &r));
  RECT parent{};
  GetWindowRect(top, &parent);
  EXPECT_EQ(r.left, parent.left + 5);
  EXPECT_EQ(r.right - r.left, 50);
}

TEST_F(WindowTest, ExposedWindowGetsWmPaint) {
  HWND w = Open("Paint", WS_POPUP, 0, 0, 120, 80);
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] {
    for (const Seen& s : Only(WM_PAINT))
      if (s.window == w) return true;
    return false;
  }));
}

TEST_F(WindowTest, ScreenSaverStaysOffOnlyWhileTheProcedureSwallowsTheCommand) {
  HWND w = Open("Saver", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  ShowWindow(w, SW_SHOW);
  swallowScreenSaver = true;
  SetForegroundWindow(w);
  auto commands = Only(WM_SYSCOMMAND);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0].wParam, (WPARAM)SC_SCREENSAVE);
  EXPECT_EQ(commands[1].wParam, (WPARAM)SC_MONITORPOWER);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());

  swallowScreenSaver = false;
  SetForegroundWindow(w);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(WindowTest, DestroyWindowSendsWmDestroyDropsQueuedMessagesAndFreesTheClass) {
  HWND w = Open("Going", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  HWND child = CreateWindowExA(0, "LayerTestClass", "c", WS_CHILD, 0, 0, 10, 10, w, nullptr,
                               instance, nullptr);
  HWND other = Open("Staying", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  PostMessageA(w, WM_USER, 1, 0);
  PostMessageA(other, WM_USER, 2, 0);
  EXPECT_FALSE(UnregisterClassA("LayerTestClass", instance)) << "windows of the class exist";
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
  auto destroys = Only(WM_DESTROY);
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(destroys[0].window, w) << "the parent hears first";
  EXPECT_FALSE(DestroyWindow(w)) << "a window that no longer exists";
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
  ASSERT_TRUE(DestroyWindow(other));
  EXPECT_TRUE(UnregisterClassA("LayerTestClass", instance));
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = instance;
  wc.lpszClassName = "LayerTestClass";
  ASSERT_NE(RegisterClassA(&wc), 0);  // for TearDown
}

TEST_F(WindowTest, NullAndDeadHandlesFailWithoutHarm) {
  HWND w = Open("Dead", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  DestroyWindow(w);
  RECT r{};
  for (HWND h : {static_cast<HWND>(nullptr), w}) {
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(SetForegroundWindow(h));
    EXPECT_FALSE(GetWindowRect(h, &r));
    EXPECT_FALSE(GetClientRect(h, &r));
    EXPECT_FALSE(SetWindowPos(h, nullptr, 0, 0, 10, 10, 0));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(PostMessageA(h ? h : reinterpret_cast<HWND>(1), WM_USER, 0, 0));
  }
  EXPECT_EQ(SetFocus(w), nullptr);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            instance, nullptr),
            nullptr);
  EXPECT_EQ(CreateWindowExA(0, "LayerTestClass", "x", WS_CHILD, 0, 0, 10, 10, w, nullptr, instance,
                            nullptr),
            nullptr)
      << "a child needs a living parent";
}

TEST_F(WindowTest, OnlyOwnDcClassesGetAnOpenGlNativeWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = instance;
  wc.lpszClassName = "PlainClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND plain = CreateWindowExA(0, "PlainClass", "Dialog", WS_POPUP | DS_MODALFRAME, 0, 0, 200, 100,
                               nullptr, nullptr, instance, nullptr);
  HWND gl = Open("GL", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  ASSERT_NE(plain, nullptr);
  SDL_Window* native = layer::FindWindow(plain)->native;
  EXPECT_FALSE(SDL_GetWindowFlags(native) & SDL_WINDOW_OPENGL);
  EXPECT_NE(SDL_GetWindowSurface(native), nullptr) << SDL_GetError();
  EXPECT_TRUE(SDL_GetWindowFlags(layer::FindWindow(gl)->native) & SDL_WINDOW_OPENGL);
  DestroyWindow(plain);
  EXPECT_TRUE(UnregisterClassA("PlainClass", instance));
}

TEST_F(WindowTest, ShowCursorCountsAndHidesBelowZero) {
  Open("Cursor", WS_POPUP, 0, 0, 100, 100);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowTest, ScreenMetricsAreTheDisplaySize) {
  std::string info = RunCapture("xdpyinfo");
  size_t at = info.find("dimensions:");
  ASSERT_NE(at, std::string::npos);
  int width = 0, height = 0;
  std::sscanf(info.c_str() + at, "dimensions: %dx%d", &width, &height);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
}

TEST_F(WindowTest, PostedMessagesAndInputKeepTheirOrderAndQuitComesLast) {
  HWND a = OpenFocused();
  HWND b = Open("B", WS_POPUP, 400, 0, 100, 100);
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  PostMessageA(b, WM_USER + 2, 0, 0);
  RunCapture("xdotool key Left");
  // The key's events have reached SDL, where they wait for the look below to take them.
  ASSERT_TRUE(testing_support::WaitUntil(
      [] {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP) > 0;
      },
      20));
  // A look that takes nothing still turns the pending key events into messages.
  MSG look;
  EXPECT_FALSE(PeekMessageA(&look, nullptr, WM_USER + 99, WM_USER + 99, PM_NOREMOVE));
  PostMessageA(a, WM_USER + 3, 0, 0);
  std::vector<UINT> order;
  MSG msg;
  int quitCode = -1;
  for (int i = 0; i < 200 && quitCode < 0; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message >= WM_USER)
        order.push_back(msg.message);
    }
    SDL_Delay(5);
  }
  EXPECT_EQ(quitCode, 3);
  std::vector<UINT> expected = {WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_KEYUP, WM_USER + 3};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "one quit for one request";
  // A window filter takes that window's messages only, and never the quit message.
  PostMessageA(a, WM_USER + 4, 0, 0);
  PostMessageA(b, WM_USER + 5, 0, 0);
  PostQuitMessage(0);
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_USER + 5);
  EXPECT_FALSE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
}

// With a window manager: frames, minimising and the close button are the manager's.
class ManagedWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    display = std::make_unique<VirtualDisplay>("1280x1024x24");
    ASSERT_TRUE(display->ok());
    display->Use();
    manager = std::make_unique<WindowManager>(display->name());
    if (!manager->ok()) GTEST_SKIP() << "needs openbox (Debian package openbox)";
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    layer::VideoShutdown();
    manager.reset();
    display.reset();
  }
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<WindowManager> manager;
};

TEST_F(ManagedWindowTest, OuterSizeIncludesTheFrameAndWmSizeGivesTheClientSize) {
  HWND w = Open("Framed", WS_OVERLAPPEDWINDOW, 40, 30, 640, 480);
  ShowWindow(w, SW_SHOW);
  int left = 0, right = 0, top = 0, bottom = 0;
  std::string extents = RunCapture("xprop -id " + Id(w) + " _NET_FRAME_EXTENTS");
  ASSERT_EQ(std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left,
                        &right, &top, &bottom),
            4)
      << extents;
  EXPECT_GT(top, 0) << "the manager draws a title bar";
  auto sizes = Only(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u) << "sent while showing";
  EXPECT_EQ(LOWORD(sizes[0].lParam), 640 - left - right);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 480 - top - bottom);
  // The manager's frame is the client's outermost ancestor below the root window.
  auto frameOf = [](const std::string& client) {
    std::string id = client;
    for (int depth = 0; depth < 8; ++depth) {
      std::string tree = RunCapture("xwininfo -tree -id " + id);
      size_t at = tree.find("Parent window id: ");
      if (at == std::string::npos || tree.find("(the root window)", at) < tree.find('\n', at))
        return id;
      id = tree.substr(at + 18, tree.find(' ', at + 18) - (at + 18));
    }
    return id;
  };
  std::string frame;
  EXPECT_TRUE(PumpUntil([&] {
    frame = RunCapture("xwininfo -id " + frameOf(Id(w)));
    return XwininfoField(frame, "Absolute upper-left X:") == 40 &&
           XwininfoField(frame, "Absolute upper-left Y:") == 30 &&
           XwininfoField(frame, "Width:") == 640 && XwininfoField(frame, "Height:") == 480;
  })) << frame;
  RECT outer{}, client{};
  GetWindowRect(w, &outer);
  GetClientRect(w, &client);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);
  EXPECT_EQ(outer.right, 680);
  EXPECT_EQ(outer.bottom, 510);
  EXPECT_EQ(client.right, 640 - left - right);
  EXPECT_EQ(client.bottom, 480 - top - bottom);
}

TEST_F(ManagedWindowTest, MinimisedByTheManagerReportsZeroSizeThenRestoredSize) {
  HWND w = OpenFocused();
  RECT client{};
  GetClientRect(w, &client);
  RunCapture("xdotool windowminimize " + Id(w));
  ASSERT_TRUE(PumpUntil([] {
    auto s = Only(WM_SIZE);
    return !s.empty() && s.back().wParam == SIZE_MINIMIZED;
  }));
  EXPECT_EQ(Only(WM_SIZE).back().lParam, 0);
  seen.clear();
  RunCapture("xdotool windowactivate " + Id(w));
  ASSERT_TRUE(PumpUntil([] {
    auto s = Only(WM_SIZE);
    return !s.empty() && s.back().wParam == SIZE_RESTORED;
  }));
  EXPECT_EQ(LOWORD(Only(WM_SIZE).back().lParam), client.right);
  EXPECT_EQ(HIWORD(Only(WM_SIZE).back().lParam), client.bottom);
}

TEST_F(ManagedWindowTest, TheManagersCloseBecomesWmClose) {
  HWND w = OpenFocused();
  RunCapture("xdotool key alt+F4");  // openbox's binding for closing the active window
  ASSERT_TRUE(PumpUntil([] { return !Only(WM_CLOSE).empty(); }));
  EXPECT_EQ(Only(WM_CLOSE)[0].window, w);
  EXPECT_TRUE(IsWindow(w));
}

}  // namespace

namespace {

// The client size the last WM_SIZE gave, as "WIDTHxHEIGHT".
std::string LastSize() {
  auto sizes = Only(WM_SIZE);
  if (sizes.empty()) return "none";
  return std::to_string(LOWORD(sizes.back().lParam)) + "x" +
         std::to_string(HIWORD(sizes.back().lParam));
}

std::string ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return std::to_string(r.right) + "x" + std::to_string(r.bottom);
}

// A window with a caption or a sizing frame is limited to the maximum tracking size, the screen
// plus its frame, at creation and when resized; a popup is not.
struct TrackingCase {
  const char* name;
  DWORD style;
  int width, height;  // the outer size asked for, then the size SetWindowPos asks
  const char* client;
  const char* resized;  // the client after SetWindowPos to 2000 x 300
};
const TrackingCase kTrackingCases[] = {
    {"overlapped, larger", WS_OVERLAPPEDWINDOW, 1600, 1200, "640x480", "640x300"},
    {"overlapped, wider only", WS_OVERLAPPEDWINDOW, 1600, 300, "640x300", "640x300"},
    {"overlapped, smaller", WS_OVERLAPPEDWINDOW, 600, 400, "600x400", "640x300"},
    {"captioned popup", WS_POPUP | WS_CAPTION, 1600, 1200, "640x480", "640x300"},
    {"plain popup", WS_POPUP, 1600, 1200, "1600x1200", "2000x300"},
};

class SmallScreenTest : public WindowTest {
 protected:
  void SetUp() override {
    display = std::make_unique<VirtualDisplay>("640x480x24");
    ASSERT_TRUE(display->ok());
    display->Use();
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    layer::VideoShutdown();
    display.reset();
  }
  std::unique_ptr<VirtualDisplay> display;
};

TEST_F(SmallScreenTest, AWindowWithAFrameIsNoLargerThanTheScreenAndAPopupIsAsAsked) {
  EXPECT_EQ(GetSystemMetrics(SM_CXMAXTRACK), 640) << "no manager, no frame";
  EXPECT_EQ(GetSystemMetrics(SM_CYMAXTRACK), 480);
  for (const TrackingCase& c : kTrackingCases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    HWND w = Open("Tracked", c.style, 0, 0, c.width, c.height);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);
    EXPECT_EQ(LastSize(), c.client) << "WM_SIZE gives the size the window has";
    EXPECT_EQ(ClientSize(w), c.client);
    std::string info = RunCapture("xwininfo -id " + Id(w));
    EXPECT_EQ(std::to_string(XwininfoField(info, "Width:")) + "x" +
                  std::to_string(XwininfoField(info, "Height:")),
              c.client)
        << info;
    SetWindowPos(w, nullptr, 0, 0, 2000, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(LastSize(), c.resized);
    EXPECT_EQ(ClientSize(w), c.resized);
    DestroyWindow(w);
  }
}

// Under a manager the frame is outside the screen's limit: the client is the screen at most, the
// outer size the screen plus the frame.
TEST_F(SmallScreenTest, UnderAManagerTheLimitIsTheScreenPlusTheFrame) {
  WindowManager manager(display->name());
  if (!manager.ok()) GTEST_SKIP() << "needs openbox (Debian package openbox)";
  seen.clear();
  HWND w = Open("Tracked", WS_OVERLAPPEDWINDOW, 0, 0, 1600, 1200);
  ShowWindow(w, SW_SHOW);
  layer::Window* lw = layer::FindWindow(w);
  int frameWidth = lw->frameLeft + lw->frameRight, frameHeight = lw->frameTop + lw->frameBottom;
  EXPECT_GT(frameHeight, 0) << "the manager draws a title bar";
  EXPECT_EQ(LastSize(), "640x480");
  RECT outer{};
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.right - outer.left, 640 + frameWidth);
  EXPECT_EQ(outer.bottom - outer.top, 480 + frameHeight);
  EXPECT_EQ(GetSystemMetrics(SM_CXMAXTRACK), 640 + frameWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYMAXTRACK), 480 + frameHeight);
}

}  // namespace

namespace {

using testing_support::PlainManager;

// The X id of a window's parent.
unsigned long ParentOf(unsigned long window) {
  Display* x = XOpenDisplay(nullptr);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (x && XQueryTree(x, window, &root, &parent, &children, &count) && children) XFree(children);
  if (x) XCloseDisplay(x);
  return parent;
}

// Under a manager without _NET_REQUEST_FRAME_EXTENTS, which sets the frame's size only once it
// has mapped the window (KWin, weston's XWayland manager).
class PlainManagedWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    display = std::make_unique<VirtualDisplay>("1280x1024x24");
    ASSERT_TRUE(display->ok());
    display->Use();
    WindowTest::SetUp();
  }
  void Start(bool holdFrames) {
    manager = std::make_unique<PlainManager>(display->name(), holdFrames);
    ASSERT_TRUE(manager->ok());
  }
  void TearDown() override {
    WindowTest::TearDown();
    layer::VideoShutdown();
    manager.reset();
    display.reset();
  }
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<PlainManager> manager;
};

// The outer size is what was asked for on this manager too: the frame is read once the window is
// mapped, and the client sized for it, as WM_SIZE then says.
TEST_F(PlainManagedWindowTest, TheFrameIsReadOnceMappedSoTheOuterSizeIsAsAsked) {
  Start(false);
  HWND w = Open("Framed", WS_OVERLAPPEDWINDOW, 40, 30, 640, 480);
  ShowWindow(w, SW_SHOW);
  const int clientWidth = 640 - PlainManager::kLeft - PlainManager::kRight;
  const int clientHeight = 480 - PlainManager::kTop - PlainManager::kBottom;
  std::string frame;
  EXPECT_TRUE(PumpUntil([&] {
    frame = RunCapture("xwininfo -id " + std::to_string(ParentOf(XIdOf(w))));
    return XwininfoField(frame, "Width:") == 640 && XwininfoField(frame, "Height:") == 480;
  })) << "the frame is not the outer size asked for\n"
      << frame;
  EXPECT_EQ(LastSize(), std::to_string(clientWidth) + "x" + std::to_string(clientHeight));
  RECT outer{};
  GetWindowRect(w, &outer);
  EXPECT_EQ(outer.right - outer.left, 640);
  EXPECT_EQ(outer.bottom - outer.top, 480);
}

// A focus request for a window the manager has mapped but not yet made viewable (its frame still
// unmapped, as fluxbox does) would be an X error (BadMatch) that ends the process; it is given
// once the window is viewable. Run in a child, which such an error would end.
TEST_F(PlainManagedWindowTest, FocusAskedBeforeTheWindowIsViewableIsGivenOnceItIs) {
  Start(true);
  pid_t child = fork();
  if (child == 0) {
    HWND w = Open("Focused", WS_OVERLAPPEDWINDOW, 40, 30, 320, 240);
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    bool unviewable = RunCapture("xwininfo -id " + Id(w)).find("IsUnviewable") != std::string::npos;
    SetFocus(w);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    manager->MapFrames();
    SDL_Window* native = layer::FindWindow(w)->native;
    bool focused = PumpUntil([native] { return SDL_GetKeyboardFocus() == native; });
    _exit(!unviewable ? 3 : !focused ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the process died: status " << status;
  EXPECT_NE(WEXITSTATUS(status), 3) << "the window was viewable at once: nothing was tested";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the focus never came";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the process ended (an X error?)";
}

}  // namespace
