// The OpenGL window on the display: creation in each mode, every failure of creation and of
// shutdown through the layer's fault injection, the shutdown sequences, and the renderer basics.
//
// This program links with --wrap on a few layer calls (see CMakeLists.txt), so that the handles
// window creation acquires and the requests it makes are seen here even when creation releases
// them again before it returns.
#include "window/gl_window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "platform/core/faults.h"
#include "log/log_file.h"
#include "resources/resource.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/two_mode_display.h"
#include "support/xvfb.h"
#include "window/window_proc.h"
#include "window/window_state.h"

using testing_support::LogLine;
using testing_support::ReadLogLines;
using testing_support::TempWorkingDirectory;
using testing_support::TwoModeDisplay;
using testing_support::VirtualDisplay;

namespace {

// What the wrapped calls saw.
struct Seen {
  // Filled before the real call, so a refused registration is recorded too. The copy holds the
  // caller's pointers, not their text, so the strings must still be alive when a test reads them.
  std::vector<WNDCLASSA> classes;
  // One window request with the handle it got. The texts are copied into strings because the
  // caller's pointers need not outlive the call. A failed request stays in the list with a null
  // handle.
  struct Window {
    DWORD exStyle, style;
    std::string className, caption;
    int x, y, width, height;
    HWND handle;
  };
  std::vector<Window> windows;
  std::vector<HDC> deviceContexts;
  // Failed creations are kept as null entries, so readers have to test an entry before using it as
  // a context.
  std::vector<HGLRC> renderContexts;
  struct ModeChange {
    bool reset;  // no record: back to the desktop mode
    DEVMODEA mode;
    DWORD flags;
    LONG result;
  };
  // In call order: in the fullscreen tests entry 0 is the request for the new mode and entry 1 the
  // return to the desktop mode.
  std::vector<ModeChange> modeChanges;
} seen;

}  // namespace

extern "C" {

// With --wrap the linker sends calls of a function to its __wrap_ name and resolves its __real_
// name to the function itself. The names must match unmangled, hence the C linkage, and the
// signatures must stay those of the wrapped functions.
ATOM __real_RegisterClassA(const WNDCLASSA*);
HWND __real_CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID);
HDC __real_GetDC(HWND);
HGLRC __real_wglCreateContext(HDC);
LONG __real_ChangeDisplaySettingsA(DEVMODEA*, DWORD);

// ClassIsRegistered registers a probe through this same wrapper, so each of its calls adds an
// entry to seen.classes. Count the classes before asking it.
ATOM __wrap_RegisterClassA(const WNDCLASSA* windowClass) {
  seen.classes.push_back(*windowClass);
  return __real_RegisterClassA(windowClass);
}

HWND __wrap_CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  // The real call comes first because its result is part of the record.
  HWND handle = __real_CreateWindowExA(exStyle, className, caption, style, x, y, width, height,
                                       parent, menu, instance, param);
  // A null class name or caption becomes an empty string, since a std::string cannot be built from
  // a null pointer.
  seen.windows.push_back({exStyle, style, className ? className : "", caption ? caption : "", x, y,
                          width, height, handle});
  return handle;
}

HDC __wrap_GetDC(HWND window) {
  HDC dc = __real_GetDC(window);
  seen.deviceContexts.push_back(dc);
  return dc;
}

HGLRC __wrap_wglCreateContext(HDC dc) {
  HGLRC context = __real_wglCreateContext(dc);
  seen.renderContexts.push_back(context);
  return context;
}

LONG __wrap_ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  // Zeroed first, so that a reset, which brings no mode record, leaves defined values in the mode
  // field.
  Seen::ModeChange change{};
  change.reset = mode == nullptr;
  // Copied before the real call, so the entry shows what was asked for even if the callee writes
  // to the record.
  if (mode) change.mode = *mode;
  change.flags = flags;
  change.result = __real_ChangeDisplaySettingsA(mode, flags);
  seen.modeChanges.push_back(change);
  return change.result;
}

}  // extern "C"

namespace {

// These three helpers pair a message with the log colour it is expected in, which keeps the
// expected logs below readable as plain lists.
LogLine Info(const char* message) {
  return {COLOUR_INFO, message};
}
LogLine Ok(const char* message) {
  return {COLOUR_OK, message};
}
LogLine Fail(const char* message) {
  return {COLOUR_FAIL, message};
}

// The cursor's show counter, left as it was.
int CursorCounter() {
  // ShowCursor returns the counter after its change, so hiding once and adding 1 gives the earlier
  // value: a visible cursor at 0 goes to -1 and yields 0, a hidden one at -1 goes to -2 and yields
  // -1. The second call undoes the first.
  int counter = ShowCursor(FALSE) + 1;
  ShowCursor(TRUE);
  return counter;
}

bool ClassIsRegistered() {
  // Registering the same class again fails exactly while it is registered.
  WNDCLASSA probe = {};
  probe.lpfnWndProc = WindowProc;
  probe.hInstance = GetModuleHandleA(nullptr);
  probe.lpszClassName = WINDOW_CLASS_NAME;
  if (!RegisterClassA(&probe)) return true;
  // The probe got through and so has itself registered the class. Without this the question would
  // change its own answer, and a later creation would find the name taken.
  UnregisterClassA(WINDOW_CLASS_NAME, GetModuleHandleA(nullptr));
  return false;
}

// Gives a test its own working directory, so its log starts empty, and a GlWindow that is not yet
// created. The checks combine the global WindowState, which shutdown clears, with seen, which
// keeps the handles that WindowState no longer has.
class GlWindowTest : public ::testing::Test {
 protected:
  // seen is not emptied here. Tests that expect exact counts, such as one class or no mode change,
  // therefore need a process in which no earlier test has created a window.
  void SetUp() override {
    ASSERT_FALSE(workingDirectory.path().empty());
    // The log opens in the working directory on the first call.
    Application::Instance();
    // Done last, so that no fault armed earlier can hit the test's own calls. A test arms its
    // fault after this point.
    faults::Clear();
  }

  // Reads the file afresh and returns the whole log so far. A second check within one test must
  // therefore list the earlier lines again, as the refused fullscreen test does.
  std::vector<LogLine> Log() const { return ReadLogLines(workingDirectory.File("log.html")); }

  // Returns the result instead of asserting it, because the failure tests expect false here.
  bool CreateWindowed(int width = 800, int height = 600) {
    return window.Create("Catmull-Rom Spline", 0, 0, width, height, 32, MODE_WINDOWED);
  }

  void ExpectAllHandlesCleared() const {
    EXPECT_EQ(WindowState.instance, nullptr);
    EXPECT_EQ(WindowState.window, nullptr);
    EXPECT_EQ(WindowState.deviceContext, nullptr);
    EXPECT_EQ(WindowState.renderContext, nullptr);
  }

  // Nothing that creation acquired is left: the window, the class, the current context.
  void ExpectEverythingReleased() const {
    // Goes through the recorded handles because WindowState is already cleared by now. The null
    // handle of a failed creation passes, as it names no window.
    for (const Seen::Window& w : seen.windows)
      EXPECT_FALSE(IsWindow(w.handle)) << "window " << w.handle << " still exists";
    EXPECT_FALSE(ClassIsRegistered());
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // There is no query for whether a context exists, so deletion serves as the probe: it has to
    // fail for a context that is already gone. Null entries come from failed creations and are
    // skipped.
    for (HGLRC context : seen.renderContexts) {
      if (context) {
        EXPECT_FALSE(wglDeleteContext(context)) << "context still exists";
      }
    }
  }

  // Declared before the window, so it is constructed first and destroyed last: the directory
  // outlives the GlWindow.
  TempWorkingDirectory workingDirectory;
  GlWindow window;
};

// The full log of a clean windowed shutdown. The order is part of the expectation: context before
// device context, both before the window, and the class last, since it cannot go while a window of
// it exists. Fullscreen shutdown adds a line at index 1.
const std::vector<LogLine> WindowedShutdown = {
    Info("Shutting Down Window"),  Ok("Released Rendering Context"),
    Ok("Released Device Context"), Ok("Released HWND"),
    Ok("Unregistered WNDCLASS"),   Info("Window Shutdown Complete"),
};

// ---- creation -------------------------------------------------------------------------------

TEST_F(GlWindowTest, WindowedCreationShowsTheWindowWithItsContextCurrent) {
  // Position and size are four different numbers, so a swapped pair of arguments fails one of the
  // rectangle checks below.
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 10, 20, 640, 480, 32, MODE_WINDOWED));

  EXPECT_EQ(WindowState.instance, GetModuleHandleA(nullptr));
  EXPECT_TRUE(IsWindow(WindowState.window));
  EXPECT_NE(WindowState.deviceContext, nullptr);
  EXPECT_NE(WindowState.renderContext, nullptr);
  EXPECT_NE(WindowState.pixelFormat, 0);
  EXPECT_EQ(GetPixelFormat(WindowState.deviceContext), WindowState.pixelFormat);
  EXPECT_EQ(wglGetCurrentContext(), WindowState.renderContext);
  EXPECT_EQ(GetFocus(), WindowState.window);
  EXPECT_EQ(CursorCounter(), 0) << "the cursor stays visible in a window";
  EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
  EXPECT_EQ(WindowState.bitsPerPixel, 32);
  EXPECT_TRUE(seen.modeChanges.empty()) << "a window leaves the display mode alone";

  // The outer size is the one asked for; the size message has recorded the client size.
  RECT outer, client;
  ASSERT_TRUE(GetWindowRect(WindowState.window, &outer));
  ASSERT_TRUE(GetClientRect(WindowState.window, &client));
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  EXPECT_EQ(outer.right - outer.left, 640);
  EXPECT_EQ(outer.bottom - outer.top, 480);
  EXPECT_TRUE(WindowState.resized);
  // A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
  EXPECT_EQ(WindowState.width, client.right);
  EXPECT_EQ(WindowState.height, client.bottom);

  EXPECT_TRUE(Log().empty()) << "success is logged by the caller";
}

TEST_F(GlWindowTest, TheScreenSaverStaysOffWhileTheWindowIsInFront) {
  // Brought to the front, the window is asked the screen-saver and monitor-power commands and
  // swallows both.
  ASSERT_TRUE(CreateWindowed());
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

TEST_F(GlWindowTest, TheClassAndTheWindowAreRequestedAsTheWindowNeedsThem) {
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_WINDOWED));
  ASSERT_EQ(seen.classes.size(), 1u);
  const WNDCLASSA& c = seen.classes[0];
  // CS_OWNDC gives the window one device context for its lifetime, which the rendering context can
  // stay bound to between frames. The redraw flags repaint the whole window when its width or
  // height changes.
  EXPECT_EQ(c.style, UINT(CS_HREDRAW | CS_VREDRAW | CS_OWNDC));
  EXPECT_EQ(c.lpfnWndProc, WindowProc);
  EXPECT_EQ(c.cbClsExtra, 0);
  EXPECT_EQ(c.cbWndExtra, 0);
  EXPECT_EQ(c.hInstance, GetModuleHandleA(nullptr));
  // Checked apart from the comparison below, which two failed loads would also pass, both being
  // null.
  EXPECT_NE(c.hIcon, nullptr);
  EXPECT_EQ(c.hIcon, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)));
  EXPECT_EQ(c.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(c.hbrBackground, nullptr);
  EXPECT_EQ(c.lpszMenuName, nullptr);
  // Spelled out here instead of using WINDOW_CLASS_NAME, so a change of that constant shows up as
  // a failure.
  EXPECT_STREQ(c.lpszClassName, "TalvoRig");

  ASSERT_EQ(seen.windows.size(), 1u);
  const Seen::Window& w = seen.windows[0];
  EXPECT_EQ(w.exStyle, DWORD(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
  EXPECT_EQ(w.style, DWORD(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(w.className, "TalvoRig");
  EXPECT_EQ(w.caption, "Catmull-Rom Spline");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
}

TEST_F(GlWindowTest, ThePixelFormatRequestIsDoubleBufferedRgbaWithTheColourDepthOnly) {
  ASSERT_TRUE(window.Create("", 0, 0, 320, 240, 16, MODE_WINDOWED));
  PIXELFORMATDESCRIPTOR expected;
  // Zeroing makes the fields not set below part of the expectation: depth, stencil, alpha and
  // accumulation bits must be 0. The fields fill the record without padding, 8 + 20 + 12 = 40
  // bytes, so the memcmp sees values and no stray bytes.
  std::memset(&expected, 0, sizeof expected);
  expected.nSize = 40;
  expected.nVersion = 1;
  expected.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  expected.iPixelType = PFD_TYPE_RGBA;
  expected.cColorBits = 16;
  expected.iLayerType = PFD_MAIN_PLANE;
  EXPECT_EQ(std::memcmp(&WindowState.pixelFormatDescriptor, &expected, sizeof expected), 0);
  EXPECT_EQ(seen.windows.at(0).caption, "") << "an empty title gives an empty caption";
}

TEST_F(GlWindowTest, BufferBitsTakeEffectAtTheNextCreation) {
  window.SetBufferBits(8, 24, 8);
  // The descriptor is filled during Create, so SetBufferBits has to come before it to have an
  // effect on that window.
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cDepthBits, 0) << "recorded only";
  ASSERT_TRUE(CreateWindowed());
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cAlphaBits, 8);
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cDepthBits, 24);
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cStencilBits, 8);
  // Accumulation bits and auxiliary buffers were not passed to SetBufferBits and stay at 0.
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cAccumBits, 0);
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cAuxBuffers, 0);
}

TEST_F(GlWindowTest, CreationSetsTheOpenGlDefaults) {
  ASSERT_TRUE(CreateWindowed());
  GLint value = 0;
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_SMOOTH);
  // Starts at 1 so that a query that writes nothing fails the check for 0. The depth value below
  // starts at 0 for the same reason.
  GLfloat clear[4] = {1, 1, 1, 1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  for (GLfloat c : clear) EXPECT_EQ(c, 0.0f);
  GLfloat depth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  // GL_LEQUAL, like GL_NICEST below, differs from the value a new context starts with (GL_LESS and
  // GL_DONT_CARE), so these two checks show that creation set them. The other states checked here
  // equal OpenGL's own initial values.
  EXPECT_EQ(value, GL_LEQUAL);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
  EXPECT_EQ(value, GL_NICEST);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlWindowTest, CreationAppliesTheCallersSizeToTheProjection) {
  ASSERT_TRUE(CreateWindowed(800, 600));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The projection gets the size passed to Create, which is the outer window size. The client size
  // that WindowState records is a separate value and may be smaller.
  EXPECT_EQ(viewport[2], 800);
  EXPECT_EQ(viewport[3], 600);
}

// The fullscreen cases run on a display of their own: one that has the mode asked for besides
// its desktop mode, or one that lacks it. The layer's connection to it stays open until the process
// ends, with nothing left to draw once the display has gone.
TEST_F(GlWindowTest, FullscreenGrantedByTheDisplayRunsInAPopupWithoutCursor) {
  // A local, so the display goes away before the fixture's window does. The window is therefore
  // destroyed inside the test body, while the display can still change its mode back.
  TwoModeDisplay display;
  ASSERT_TRUE(display.ok());
  ASSERT_EQ(display.Running(), "1280x1024");
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_FULLSCREEN));

  ASSERT_EQ(seen.modeChanges.size(), 1u);
  const Seen::ModeChange& request = seen.modeChanges[0];
  EXPECT_FALSE(request.reset);
  EXPECT_EQ(request.flags, DWORD(CDS_FULLSCREEN));
  // The record is packed: its fields are read by value.
  EXPECT_EQ(WORD(request.mode.dmSize), 148);
  // The casts make copies because EXPECT_EQ binds its arguments to references, which a packed
  // field cannot provide. dmFields tells the display which members to read, so a size or depth
  // without its flag would be ignored.
  EXPECT_EQ(DWORD(request.mode.dmFields), DWORD(DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL));
  EXPECT_EQ(DWORD(request.mode.dmPelsWidth), 800u);
  EXPECT_EQ(DWORD(request.mode.dmPelsHeight), 600u);
  EXPECT_EQ(DWORD(request.mode.dmBitsPerPel), 32u);
  EXPECT_EQ(request.result, DISP_CHANGE_SUCCESSFUL);

  EXPECT_EQ(WindowState.mode, MODE_FULLSCREEN);
  EXPECT_EQ(display.Running(), "800x600");
  EXPECT_EQ(CursorCounter(), -1) << "the cursor is hidden in fullscreen";
  ASSERT_EQ(seen.windows.size(), 1u);
  EXPECT_EQ(seen.windows[0].style, DWORD(WS_POPUP));
  EXPECT_EQ(seen.windows[0].exStyle, DWORD(WS_EX_APPWINDOW));
  EXPECT_TRUE(Log().empty());

  window.Destroy();
  std::vector<LogLine> expected = WindowedShutdown;
  // The mode is given back right after the opening line, before the contexts and the window are
  // released.
  expected.insert(expected.begin() + 1, Ok("Fullscreen mode released"));
  EXPECT_EQ(Log(), expected);
  ASSERT_EQ(seen.modeChanges.size(), 2u);
  EXPECT_TRUE(seen.modeChanges[1].reset) << "the desktop mode is restored";
  // A null record with flags 0 is the Win32 request to return to the desktop's stored mode.
  EXPECT_EQ(seen.modeChanges[1].flags, 0u);
  EXPECT_EQ(display.Running(), "1280x1024");
  EXPECT_EQ(CursorCounter(), 0) << "the cursor is shown again";
  ExpectAllHandlesCleared();
  ExpectEverythingReleased();
}

TEST_F(GlWindowTest, FullscreenRefusedByTheDisplayFallsBackToAWindow) {
  VirtualDisplay display("1024x768x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  // Larger than the 1024x768 display, so the mode cannot be granted. The position is not 0,0,
  // which lets the test see that the fallback window still uses the caller's coordinates.
  ASSERT_TRUE(window.Create("Catmull-Rom Spline", 30, 40, 1600, 1200, 16, MODE_FULLSCREEN));

  // The trailing space belongs to the expected message.
  EXPECT_EQ(Log(), std::vector<LogLine>{
                       Fail("Fullscreen mode (1600x1200x16) not supported, using windowed mode ")});
  ASSERT_EQ(seen.modeChanges.size(), 1u);
  EXPECT_NE(seen.modeChanges[0].result, DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(DWORD(seen.modeChanges[0].mode.dmBitsPerPel), 16u) << "16 bits asked of the display";
  EXPECT_EQ(WindowState.pixelFormatDescriptor.cColorBits, 16) << "and of the pixel format";
  // The fallback has to change the recorded mode as well, because shutdown decides by it. Were it
  // still fullscreen, Destroy would reset a display mode that was never changed and raise the
  // cursor counter from 0 to 1; the checks after Destroy would catch both.
  EXPECT_EQ(WindowState.mode, MODE_WINDOWED);
  EXPECT_EQ(CursorCounter(), 0) << "the cursor stays visible";
  ASSERT_EQ(seen.windows.size(), 1u);
  EXPECT_EQ(seen.windows[0].style, DWORD(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(seen.windows[0].exStyle, DWORD(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE));
  RECT outer;
  ASSERT_TRUE(GetWindowRect(WindowState.window, &outer));
  EXPECT_EQ(outer.left, 30);
  EXPECT_EQ(outer.top, 40);

  window.Destroy();
  std::vector<LogLine> expected = {
      Fail("Fullscreen mode (1600x1200x16) not supported, using windowed mode ")};
  expected.insert(expected.end(), WindowedShutdown.begin(), WindowedShutdown.end());
  EXPECT_EQ(Log(), expected) << "the display mode is not touched on shutdown";
  EXPECT_EQ(seen.modeChanges.size(), 1u);
  EXPECT_EQ(CursorCounter(), 0);
}

// ---- failures of creation -------------------------------------------------------------------

struct CreationFailure {
  // Also becomes part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  const char* name;
  faults::Call call;
  const char* message;
  std::vector<LogLine> destroyLines;  // what Destroy logs after the red line; none: not called
  // Compared with the handles in seen, since Destroy has cleared WindowState by the time the test
  // looks.
  bool windowExisted;                 // what creation had acquired when the step failed
  bool contextExisted;
};

// Puts the opening and closing lines that every shutdown logs around the release lines given.
std::vector<LogLine> ShutdownWith(std::vector<LogLine> middle) {
  std::vector<LogLine> lines = {Info("Shutting Down Window")};
  lines.insert(lines.end(), middle.begin(), middle.end());
  lines.push_back(Info("Window Shutdown Complete"));
  return lines;
}

// Expected also where the window or device context was never made: releasing a null handle is
// logged as success, while the rendering context gets a line only if there was one. The vectors
// must stay above the table, which copies them while it is initialised in order of definition.
const std::vector<LogLine> NoContext =
    ShutdownWith({Ok("Released Device Context"), Ok("Released HWND"), Ok("Unregistered WNDCLASS")});
const std::vector<LogLine> WithContext =
    ShutdownWith({Ok("Released Rendering Context"), Ok("Released Device Context"),
                  Ok("Released HWND"), Ok("Unregistered WNDCLASS")});

// The rows follow the order of the creation steps, so what exists at the moment of failure grows
// from row to row: nothing, then the class, the window with its device context, and at the end the
// rendering context.
const CreationFailure CreationFailures[] = {
    {"RegisterClass", faults::RegisterClassA_, "Failed to register window class", {}, false, false},
    {"CreateWindow", faults::CreateWindowExA_, "Error creating window", NoContext, false, false},
    {"GetDC", faults::GetDC_, "Failed to get device context", NoContext, true, false},
    {"ChoosePixelFormat", faults::ChoosePixelFormat_, "Failed to find suitable pixel format",
     NoContext, true, false},
    {"SetPixelFormat", faults::SetPixelFormat_, "Failed to set pixel format", NoContext, true,
     false},
    {"CreateContext", faults::wglCreateContext_, "Failed to create rendering context", NoContext,
     true, false},
    {"MakeCurrent", faults::wglMakeCurrent_, "Failed to activate rendering context", WithContext,
     true, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes. It must stay in the namespace of the row type.
void PrintTo(const CreationFailure& row, std::ostream* out) {
  *out << row.name;
}

class GlWindowCreationFailure : public GlWindowTest,
                                public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(GlWindowCreationFailure, LogsTheStepInRedAndReleasesWhatExisted) {
  const CreationFailure& row = GetParam();
  faults::FailNext(row.call);
  EXPECT_FALSE(CreateWindowed());

  std::vector<LogLine> expected = {Fail(row.message)};
  expected.insert(expected.end(), row.destroyLines.begin(), row.destroyLines.end());
  EXPECT_EQ(Log(), expected);

  // A RegisterClass failure leaves the list empty and a CreateWindow failure leaves an entry with
  // a null handle. Both count as no window, and the emptiness test keeps the index valid.
  EXPECT_EQ(!seen.windows.empty() && seen.windows[0].handle, row.windowExisted);
  EXPECT_EQ(!seen.renderContexts.empty() && seen.renderContexts[0], row.contextExisted);
  // An empty list means creation returned without calling Destroy, so the instance handle is still
  // recorded.
  if (!row.destroyLines.empty()) {
    ExpectAllHandlesCleared();
  } else {
    // Only the instance was acquired; the class was never registered.
    EXPECT_EQ(WindowState.instance, GetModuleHandleA(nullptr));
    EXPECT_EQ(WindowState.window, nullptr);
    EXPECT_EQ(seen.windows.size(), 0u);
  }
  ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, GlWindowCreationFailure, ::testing::ValuesIn(CreationFailures),
                         [](const ::testing::TestParamInfo<CreationFailure>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(GlWindowTest, AFailureAfterAGrantedFullscreenModeRestoresTheDisplayAndCursor) {
  TwoModeDisplay display;
  ASSERT_TRUE(display.ok());
  // This step comes after the mode change, the window and its device context but before the
  // rendering context, so the expected log has a mode line and no line for a context.
  faults::FailNext(faults::SetPixelFormat_);
  EXPECT_FALSE(window.Create("Catmull-Rom Spline", 0, 0, 800, 600, 32, MODE_FULLSCREEN));
  // The outer parentheses keep the commas between the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{Fail("Failed to set pixel format"), Info("Shutting Down Window"),
                                  Ok("Fullscreen mode released"), Ok("Released Device Context"),
                                  Ok("Released HWND"), Ok("Unregistered WNDCLASS"),
                                  Info("Window Shutdown Complete")}));
  ASSERT_EQ(seen.modeChanges.size(), 2u);
  EXPECT_EQ(seen.modeChanges[0].result, DISP_CHANGE_SUCCESSFUL);
  EXPECT_TRUE(seen.modeChanges[1].reset);
  EXPECT_EQ(display.Running(), "1280x1024");
  EXPECT_EQ(CursorCounter(), 0);
  ExpectAllHandlesCleared();
  ExpectEverythingReleased();
}

// ---- shutdown -------------------------------------------------------------------------------

TEST_F(GlWindowTest, ShutdownOfAWindowReleasesEverythingInReverseOrder) {
  ASSERT_TRUE(CreateWindowed());
  window.Destroy();
  EXPECT_EQ(Log(), WindowedShutdown);
  ExpectAllHandlesCleared();
  ExpectEverythingReleased();
  EXPECT_TRUE(seen.modeChanges.empty());
}

TEST_F(GlWindowTest, ShutdownKeepsModeSizeDepthPixelFormatAndResizedFlag) {
  ASSERT_TRUE(window.Create("", 5, 6, 640, 480, 16, MODE_WINDOWED));
  // A copy of the whole record, because Destroy works on the global one. Width and height are
  // compared with this copy and not with 640 and 480, as they hold the client size.
  WindowStateRecord before = WindowState;
  window.Destroy();
  EXPECT_EQ(WindowState.mode, before.mode);
  EXPECT_EQ(WindowState.x, 5);
  EXPECT_EQ(WindowState.y, 6);
  EXPECT_EQ(WindowState.width, before.width);
  EXPECT_EQ(WindowState.height, before.height);
  EXPECT_EQ(WindowState.bitsPerPixel, 16);
  EXPECT_EQ(WindowState.pixelFormat, before.pixelFormat);
  EXPECT_EQ(std::memcmp(&WindowState.pixelFormatDescriptor, &before.pixelFormatDescriptor, 40), 0);
  EXPECT_TRUE(WindowState.resized);
}

TEST_F(GlWindowTest, ASecondShutdownFindsNothingToReleaseAndNoClass) {
  ASSERT_TRUE(CreateWindowed());
  window.Destroy();
  window.Destroy();
  std::vector<LogLine> expected = WindowedShutdown;
  // The second pass has no context line because that handle is already null, while the null device
  // context and window are still logged as released. The class is gone, so unregistering it fails.
  std::vector<LogLine> second = {Info("Shutting Down Window"), Ok("Released Device Context"),
                                 Ok("Released HWND"), Fail("Could not unregister WNDCLASS"),
                                 Info("Window Shutdown Complete")};
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Log(), expected);
  ExpectAllHandlesCleared();
}

struct ShutdownFailure {
  const char* name;
  faults::Call call;
  std::vector<LogLine> lines;
};

// Each row fails one release and expects the steps after it to run all the same. Only the
// DestroyWindow row has two red lines, the second a consequence of the first.
const ShutdownFailure ShutdownFailures[] = {
    // Deleting a context that is still current releases it first, so the delete succeeds.
    {"MakeCurrent", faults::wglMakeCurrent_,
     ShutdownWith({Fail("Release of DC and RC failed"), Ok("Released Rendering Context"),
                   Ok("Released Device Context"), Ok("Released HWND"),
                   Ok("Unregistered WNDCLASS")})},
    {"DeleteContext", faults::wglDeleteContext_,
     ShutdownWith({Fail("Release of Rendering Context failed"), Ok("Released Device Context"),
                   Ok("Released HWND"), Ok("Unregistered WNDCLASS")})},
    {"ReleaseDC", faults::ReleaseDC_,
     ShutdownWith({Ok("Released Rendering Context"), Fail("Release of Device Context failed"),
                   Ok("Released HWND"), Ok("Unregistered WNDCLASS")})},
    // A class cannot be removed while a window of it exists.
    {"DestroyWindow", faults::DestroyWindow_,
     ShutdownWith({Ok("Released Rendering Context"), Ok("Released Device Context"),
                   Fail("Release of HWND failed"), Fail("Could not unregister WNDCLASS")})},
    {"UnregisterClass", faults::UnregisterClassA_,
     ShutdownWith({Ok("Released Rendering Context"), Ok("Released Device Context"),
                   Ok("Released HWND"), Fail("Could not unregister WNDCLASS")})},
};

void PrintTo(const ShutdownFailure& row, std::ostream* out) {
  *out << row.name;
}

class GlWindowShutdownFailure : public GlWindowTest,
                                public ::testing::WithParamInterface<ShutdownFailure> {};

TEST_P(GlWindowShutdownFailure, LogsTheFailedReleaseInRedAndGoesOn) {
  ASSERT_TRUE(CreateWindowed());
  // Copied now because Destroy clears WindowState even when a release fails, and the cleanup below
  // needs the handles.
  HWND handle = WindowState.window;
  HGLRC context = WindowState.renderContext;
  // Armed after creation, which itself calls wglMakeCurrent and would otherwise use up the failure
  // meant for Destroy.
  faults::FailNext(GetParam().call);
  window.Destroy();
  EXPECT_EQ(Log(), GetParam().lines);
  ExpectAllHandlesCleared();

  // What the failed step left behind is still there; release it so nothing is left over.
  if (GetParam().call == faults::wglDeleteContext_) {
    // Must come before ExpectEverythingReleased, which treats a context that can still be deleted
    // as left over.
    EXPECT_TRUE(wglDeleteContext(context));
  }
  if (GetParam().call == faults::DestroyWindow_) {
    EXPECT_TRUE(IsWindow(handle));
    // The window goes before the class below, which could not be unregistered while it exists.
    EXPECT_TRUE(DestroyWindow(handle));
  }
  // A failed DestroyWindow leaves the class registered too, so both cases need this.
  if (GetParam().call == faults::UnregisterClassA_ || GetParam().call == faults::DestroyWindow_) {
    EXPECT_TRUE(UnregisterClassA(WINDOW_CLASS_NAME, GetModuleHandleA(nullptr)));
  }
  ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, GlWindowShutdownFailure,
                         ::testing::ValuesIn(ShutdownFailures),
                         [](const ::testing::TestParamInfo<ShutdownFailure>& info) {
                           return std::string(info.param.name);
                         });

// ---- resize, present, device context ---------------------------------------------------------

TEST_F(GlWindowTest, ResizeClampsAZeroHeightToOne) {
  ASSERT_TRUE(CreateWindowed());
  glMatrixMode(GL_PROJECTION);
  // Height 0 would make the aspect ratio a division by zero. Clamped to 1, the aspect is 640 / 1 =
  // 640.
  window.Resize(640, 0);

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 1);

  // gluPerspective: m[0] = f / aspect, m[5] = f with f = 1 / tan(fovy / 2).
  GLdouble m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  // Half of the 45 degree field of view gives f = 1 / tan(22.5 degrees), about 2.4142. Dividing
  // m[5] by m[0] cancels f and leaves the aspect.
  double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
  EXPECT_NEAR(m[5], f, 1e-6);
  EXPECT_NEAR(m[5] / m[0], 640.0, 1e-3);
}

// A size beyond what the context takes is clamped in the viewport and the projection alike.
TEST_F(GlWindowTest, ResizeClampsSizesToWhatTheContextTakes) {
  ASSERT_TRUE(CreateWindowed());
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  ASSERT_GT(most[0], 0);
  // Unless 32767 lies beyond the context's limit, no clamping of the width would take place and
  // the cases below would prove nothing.
  ASSERT_LT(most[0], 32767) << "this context takes any size X can give";
  // Columns are the width and height asked for, then those expected. With a limit of 16384, for
  // example, 32767 x 600 becomes 16384 x 600 and the aspect about 27.3, where the unclamped size
  // would give 54.6.
  const int sizes[][4] = {
      {32767, 600, most[0], 600}, {600, 32767, 600, most[1]}, {32767, 32767, most[0], most[1]}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    window.Resize(size[0], size[1]);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], size[2]);
    EXPECT_EQ(viewport[3], size[3]);
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    // The cast avoids integer division, which would turn an aspect below 1, as in the second case,
    // into 0.
    EXPECT_NEAR(m[5] / m[0], static_cast<double>(size[2]) / size[3], 1e-3)
        << "the projection's aspect is the clamped viewport's";
  }
}

TEST_F(GlWindowTest, ResizeSetsAFortyFiveDegreePerspectiveFromOneTo250) {
  ASSERT_TRUE(CreateWindowed());
  window.Resize(800, 600);
  GLdouble m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
  const double nearPlane = 1.0, farPlane = 250.0;
  // Written in OpenGL's column-major order, so the -1 that copies eye depth into w is element 11.
  // With planes at 1 and 250, element 10 is 251 / -249, about -1.008, and element 14 is 500 /
  // -249, about -2.008; element 0 is 2.4142 / 1.3333, about 1.811.
  const double expected[16] = {f / (800.0 / 600.0),
                               0,
                               0,
                               0,
                               0,
                               f,
                               0,
                               0,
                               0,
                               0,
                               (farPlane + nearPlane) / (nearPlane - farPlane),
                               -1,
                               0,
                               0,
                               2 * farPlane * nearPlane / (nearPlane - farPlane),
                               0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << "element " << i;
}

TEST_F(GlWindowTest, ResizeLeavesTheModelviewIdentityAndSelected) {
  ASSERT_TRUE(CreateWindowed());
  for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
    // The modelview is moved away from identity before each call, so an identity afterwards can
    // only come from Resize. Selecting another stack then checks that Resize does not depend on
    // the mode it finds.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(-35, -20, -100);
    glMatrixMode(mode);
    window.Resize(320, 200);
    GLint selected = 0;
    glGetIntegerv(GL_MATRIX_MODE, &selected);
    EXPECT_EQ(selected, GL_MODELVIEW);
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // The diagonal of a 4x4 matrix stored as 16 values lies at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << "element " << i;
  }
}

TEST_F(GlWindowTest, TheDeviceContextsAddressStaysTheSameAndHoldsTheCurrentHandle) {
  // Taken before the window exists: a caller may keep this pointer across creation and shutdown,
  // but must read the handle through it anew, as the handle behind it changes.
  HDC* address = window.DeviceContext();
  EXPECT_EQ(address, &WindowState.deviceContext);
  ASSERT_TRUE(CreateWindowed());
  EXPECT_NE(*address, nullptr);
  EXPECT_EQ(*address, seen.deviceContexts.at(0));
  window.Destroy();
  EXPECT_EQ(window.DeviceContext(), address);
  EXPECT_EQ(*address, nullptr) << "an empty handle after shutdown";
}

TEST_F(GlWindowTest, PresentSwapsWhileTheWindowExistsAndFailsAfterShutdown) {
  ASSERT_TRUE(CreateWindowed());
  EXPECT_TRUE(window.Present());
  window.Destroy();
  // Destroy has cleared the device context, so there is nothing to swap and Present has to report
  // that by returning false.
  EXPECT_FALSE(window.Present());
}

}  // namespace
