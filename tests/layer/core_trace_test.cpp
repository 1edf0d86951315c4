// The layer's trace switch: with CRS_TRACE=1 every failure of a layer call says, in one line on
// stderr, which call failed and why; without it the layer says nothing. The switch is read once per
// process, so each case runs the call in a child process of this test program and reads its stderr.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/faults.h"
#include "win32.h"

namespace {

// What a child does: makes its calls and checks that they gave the result expected (for most
// rows, the call's failure result).
struct Case {
  const char* name;
  std::function<bool()> failsAsDocumented;  // makes the calls; true when they did as expected
  std::string line;                         // the trace line it must print, without the newline
};

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

WNDCLASSA Class(const char* name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = name;
  wc.hInstance = GetModuleHandleA(nullptr);
  return wc;
}

// Each injectable call, made with the fault armed: its one trace line names it and the fault.
Case Injected(faults::Call call, std::function<bool()> makeCall) {
  std::string name = faults::CallName(call);
  return {faults::CallName(call),
          [call, makeCall] {
            faults::FailNext(call);
            return makeCall();
          },
          "trace: " + name + ": a fault injected by a test"};
}

const HWND kNoWindow = reinterpret_cast<HWND>(0x4);
const HDC kNoDc = reinterpret_cast<HDC>(0x4);
const HGLRC kNoContext = reinterpret_cast<HGLRC>(0x4);

// Claims a window manager on the test display that offers the frame-extents request but never
// answers it (the root's _NET_SUPPORTING_WM_CHECK names a window of no manager, _NET_SUPPORTED
// lists the request), shows two captioned windows, and
// takes the claim back. True when both windows came up with their outer size as their client
// size, as there is no frame known.
bool ShowTwoWindowsUnderASilentManager() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  ::Window root = DefaultRootWindow(display);
  ::Window claim = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&claim), 1);
  // It claims to offer the frame request, so the layer asks and waits.
  Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&request), 1);
  XSync(display, False);
  static const WNDCLASSA framed = Class("TraceFramed");
  bool shown = RegisterClassA(&framed) != 0;
  for (int i = 0; i < 2 && shown; ++i) {
    HWND window = CreateWindowExA(0, "TraceFramed", "framed", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150,
                                  nullptr, nullptr, framed.hInstance, nullptr);
    RECT client{};
    shown = window && (ShowWindow(window, SW_SHOW), GetClientRect(window, &client)) &&
            client.right == 200 && client.bottom == 150;
    if (window) DestroyWindow(window);
  }
  XDeleteProperty(display, root, check);
  XDeleteProperty(display, root, supported);
  XDestroyWindow(display, claim);
  XCloseDisplay(display);
  return shown;
}

std::vector<Case> Cases() {
  static const WNDCLASSA fresh = Class("TraceFresh");
  static PIXELFORMATDESCRIPTOR pfd{};
  static DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  std::vector<Case> cases = {
      Injected(faults::RegisterClassA_, [] { return RegisterClassA(&fresh) == 0; }),
      Injected(faults::UnregisterClassA_, [] { return !UnregisterClassA("TraceFresh", nullptr); }),
      Injected(faults::CreateWindowExA_,
               [] {
                 return !CreateWindowExA(0, "TraceFresh", "", WS_POPUP, 0, 0, 8, 8, nullptr,
                                         nullptr, nullptr, nullptr);
               }),
      Injected(faults::DestroyWindow_, [] { return !DestroyWindow(kNoWindow); }),
      Injected(faults::GetDC_, [] { return !GetDC(kNoWindow); }),
      Injected(faults::ReleaseDC_, [] { return ReleaseDC(kNoWindow, kNoDc) == 0; }),
      Injected(faults::ChoosePixelFormat_, [] { return ChoosePixelFormat(kNoDc, &pfd) == 0; }),
      Injected(faults::SetPixelFormat_, [] { return !SetPixelFormat(kNoDc, 1, &pfd); }),
      Injected(faults::wglCreateContext_, [] { return !wglCreateContext(kNoDc); }),
      Injected(faults::wglMakeCurrent_, [] { return !wglMakeCurrent(kNoDc, kNoContext); }),
      Injected(faults::wglDeleteContext_, [] { return !wglDeleteContext(kNoContext); }),
      Injected(faults::ChangeDisplaySettingsA_,
               [] { return ChangeDisplaySettingsA(&mode, 0) == DISP_CHANGE_FAILED; }),
      Injected(faults::SwapBuffers_, [] { return !SwapBuffers(kNoDc); }),
      // Failures of the calls' own, without a fault: the reason is the layer's.
      {"CreateWindowExA of an unregistered class",
       [] {
         return !CreateWindowExA(0, "NeverRegistered", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                 nullptr, nullptr);
       },
       "trace: CreateWindowExA: no window class \"NeverRegistered\" is registered"},
      {"RegisterClassA of a class registered already",
       [] {
         RegisterClassA(&fresh);
         return RegisterClassA(&fresh) == 0;
       },
       "trace: RegisterClassA: class \"TraceFresh\" is already registered"},
      {"UnregisterClassA of a missing class", [] { return !UnregisterClassA("Missing", nullptr); },
       "trace: UnregisterClassA: no class \"Missing\" of that instance"},
      {"GetDC of no window", [] { return !GetDC(kNoWindow); }, "trace: GetDC: 0x4 is no window"},
      {"wglDeleteContext of no context", [] { return !wglDeleteContext(kNoContext); },
       "trace: wglDeleteContext: 0x4 is no context"},
      {"DialogBoxParamA of a missing template",
       [] { return DialogBoxParamA(nullptr, MAKEINTRESOURCE(9999), nullptr, nullptr, 0) == -1; },
       "trace: DialogBoxParamA: no dialog template #9999"},
      // The frame wait gives up on a manager that never answers, and says so once.
      {"ShowWindow under a window manager that never answers", ShowTwoWindowsUnderASilentManager,
       "trace: ShowWindow: the window manager did not answer _NET_REQUEST_FRAME_EXTENTS within "
       "200 ms: the window is sized for its frame once the manager sets it"},
  };
  return cases;
}

// The child's side: CRS_TRACE_CASE names the case to run. It exists only in a child, so that the
// program's list of tests holds the trace cases alone.
class TraceChild : public ::testing::Test {
 public:
  explicit TraceChild(size_t index) : index_(index) {}
  void TestBody() override {
    std::vector<Case> cases = Cases();
    ASSERT_LT(index_, cases.size());
    EXPECT_TRUE(cases[index_].failsAsDocumented()) << cases[index_].name << " did not fail";
  }

 private:
  size_t index_;
};

const bool kInAChild = [] {
  const char* which = std::getenv("CRS_TRACE_CASE");
  if (!which) return false;
  size_t index = std::strtoul(which, nullptr, 10);
  ::testing::RegisterTest("TraceChild", "MakesTheNamedCall", nullptr, nullptr, __FILE__, __LINE__,
                          [index]() -> ::testing::Test* { return new TraceChild(index); });
  return true;
}();

struct ChildRun {
  std::string stderrText;
  int status = -1;
};

// Runs case `index` in a child of this program with the trace on or off; gtest's own output
// (stdout) is dropped, stderr kept.
ChildRun RunChild(size_t index, bool traceOn) {
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string command = std::string(traceOn ? "CRS_TRACE=1" : "CRS_TRACE=") +
                        " CRS_TRACE_CASE=" + std::to_string(index) + " '" + std::string(self) +
                        "' --gtest_filter=TraceChild.MakesTheNamedCall 2>&1 >/dev/null";
  ChildRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.stderrText.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

std::vector<std::string> TraceLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Every start of the video says which backend runs (wayland_backend_test.sh reads it): not
    // a failure's line.
    bool backend = line.rfind("trace: video: the ", 0) == 0 && line.find(" backend: ") != line.npos;
    if (line.rfind("trace: ", 0) == 0 && !backend) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(LayerTrace, EveryFailureSaysItsCallAndReasonInOneLine) {
  std::vector<Case> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ChildRun run = RunChild(i, true);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "the child failed:\n"
                                                                       << run.stderrText;
    EXPECT_EQ(TraceLines(run.stderrText), std::vector<std::string>{cases[i].line})
        << run.stderrText;
  }
}

TEST(LayerTrace, IsSilentWhenTheSwitchIsOff) {
  std::vector<Case> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ChildRun run = RunChild(i, false);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_EQ(TraceLines(run.stderrText), std::vector<std::string>{}) << run.stderrText;
  }
}

}  // namespace
