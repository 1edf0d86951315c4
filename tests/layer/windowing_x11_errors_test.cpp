// The layer's X error handler only notes an error, and never calls the handler that was there
// before (SDL's would talk to the server from inside Xlib's error callback); the layer acts on it
// the next time it reads the X events (in PeekMessageA): an error about a window the layer already
// destroyed (a request still on its way from another connection when the window went) is a trace
// line, one about a window the layer never made too, and a window another client destroyed gets
// WM_CLOSE. The case runs in a child process of its own, since a handler that fails would end it.
// GoogleTest before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// clang-format on
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "platform/win32.h"

namespace {

int foreignErrors = 0;
XID foreignResource = 0;

// Stands for the handler a program had before the layer's (Xlib's default ends the process).
int EarlierHandler(Display*, XErrorEvent* error) {
  ++foreignErrors;
  foreignResource = error->resourceid;
  return 0;
}

int closes = 0;

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++closes;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Pumps the layer's messages until `done`, two seconds at most.
bool PumpUntil(bool (*done)()) {
  for (int i = 0; i < 200 && !done(); ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (!done()) SDL_Delay(10);
  }
  return done();
}

// The child's part: a window made and destroyed through the layer, then a request about it from a
// second connection, as SDL's wake-up event is sent; then one about a window the layer never made;
// then a live window of the layer's destroyed by that other client. Exit status 0 when the earlier
// handler never heard of any of them and the live window got WM_CLOSE.
[[noreturn]] void Child(const std::string& tracePath) {
  setenv("CRS_TRACE", "1", 1);
  int trace = open(tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(trace, 2);
  XSetErrorHandler(EarlierHandler);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "XErrorTest";
  if (!RegisterClassA(&wc)) _exit(10);
  HWND w = CreateWindowExA(0, "XErrorTest", "gone", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (!w) _exit(11);
  ShowWindow(w, SW_SHOW);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(layer::FindWindow(w)->native, &info)) _exit(12);
  XID gone = info.info.x11.window;
  DestroyWindow(w);
  // The destroy has reached the server before the other connection asks.
  XSync(info.info.x11.display, False);

  Display* other = XOpenDisplay(nullptr);
  if (!other) _exit(13);
  // The other connection's errors are its own business: the layer's handler hears them too, as
  // Xlib keeps one for the process; they are about windows the layer does not hold.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.format = 32;
  event.xclient.window = gone;
  XSendEvent(other, gone, False, NoEventMask, &event);
  XSync(other, False);
  XID never = XAllocID(other);  // an id of that connection that names no window
  event.xclient.window = never;
  XSendEvent(other, never, False, NoEventMask, &event);
  XSync(other, False);
  if (foreignErrors != 0) _exit(14);  // an error went on to the earlier handler

  HWND live = CreateWindowExA(0, "XErrorTest", "live", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (!live) _exit(15);
  ShowWindow(live, SW_SHOW);
  if (!SDL_GetWindowWMInfo(layer::FindWindow(live)->native, &info)) _exit(16);
  XSync(info.info.x11.display, False);
  XDestroyWindow(other, info.info.x11.window);
  XSync(other, False);
  if (!PumpUntil([] { return closes == 1; })) _exit(17);
  if (!DestroyWindow(live)) _exit(18);
  XSync(info.info.x11.display, False);
  PumpUntil([] { return false; });  // the errors of SDL's requests about the gone window
  if (foreignErrors != 0 || closes != 1) _exit(19);
  XCloseDisplay(other);
  _exit(0);
}

TEST(XErrors, ErrorsAreOnlyNotedThenTracedByPeekMessageAndAWindowDestroyedElsewhereGetsWmClose) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests need an X display";
  std::string tracePath = testing::TempDir() + "x-errors-" + std::to_string(getpid()) + ".txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) Child(tracePath);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string trace;
  if (FILE* f = std::fopen(tracePath.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) trace.append(buffer, n);
    std::fclose(f);
  }
  std::remove(tracePath.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << trace;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's exit codes in Child()\n" << trace;
  // X_SendEvent is request 25.
  EXPECT_NE(trace.find("trace: PeekMessageA: request 25.0 about window 0x"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("which is already gone: ignored"), std::string::npos) << trace;
  EXPECT_NE(trace.find("trace: PeekMessageA: the X server refused request 25.0: error 3"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("trace: PeekMessageA: window 0x"), std::string::npos) << trace;
  EXPECT_NE(trace.find("was destroyed by another client: it gets WM_CLOSE"), std::string::npos)
      << trace;
}

// What a child said on stderr (the trace), read from `path`, which goes.
std::string TakeText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  return text;
}

// Runs `body` in a child with the trace on stderr; its exit status and what it traced.
struct ChildRun {
  int status = -1;
  std::string trace;
};
ChildRun RunInChild(const char* name, int (*body)()) {
  std::string path = testing::TempDir() + name + std::to_string(getpid()) + ".txt";
  pid_t child = fork();
  if (child == 0) {
    setenv("CRS_TRACE", "1", 1);
    int trace = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(trace, 2);
    _exit(body());
  }
  ChildRun run;
  if (child > 0) waitpid(child, &run.status, 0);
  run.trace = TakeText(path);
  return run;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

HWND closed[4];  // the windows that got WM_CLOSE, in order
int closedCount = 0;

LRESULT CALLBACK Recording(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    if (closedCount < 4) closed[closedCount] = window;
    ++closedCount;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND ShownWindow(const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Recording;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "XErrorAlone";
  RegisterClassA(&wc);  // the second time: already there
  HWND w = CreateWindowExA(0, "XErrorAlone", title, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (w) ShowWindow(w, SW_SHOW);
  return w;
}

XID XIdOf(HWND w, Display** display) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(layer::FindWindow(w)->native, &info)) return 0;
  *display = info.info.x11.display;
  return info.info.x11.window;
}

// The error as Xlib hands it to the handler the process has (the layer's).
void ServerSays(Display* display, XID resource, unsigned char code, unsigned char request) {
  XErrorHandler handler = XSetErrorHandler(nullptr);
  XSetErrorHandler(handler);
  XErrorEvent error{};
  error.type = 0;
  error.display = display;
  error.resourceid = resource;
  error.error_code = code;
  error.request_code = request;
  handler(display, &error);
}

void Pump() {
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    SDL_Delay(5);
  }
}

// Two shown windows; an X error about each one's native window, and none of the destroy notices
// that usually come first. Exit status 0 when each got WM_CLOSE once, in the errors' order.
int ErrorsWithoutDestroyNotices() {
  HWND first = ShownWindow("first"), second = ShownWindow("second");
  if (!first || !second) return 10;
  Display* display = nullptr;
  XID firstX = XIdOf(first, &display), secondX = XIdOf(second, &display);
  if (!firstX || !secondX) return 11;
  Pump();
  if (closedCount != 0) return 12;
  ServerSays(display, secondX, BadDrawable, 62);  // X_CopyArea
  Pump();
  if (closedCount != 1 || closed[0] != second) return 13;
  ServerSays(display, firstX, BadWindow, 12);  // X_ConfigureWindow
  ServerSays(display, firstX, BadWindow, 12);  // once is enough
  Pump();
  if (closedCount != 2 || closed[1] != first) return 14;
  // Another kind of error about a window is no news of its end.
  HWND third = ShownWindow("third");
  XID thirdX = third ? XIdOf(third, &display) : 0;
  if (!thirdX) return 15;
  ServerSays(display, thirdX, BadMatch, 42);  // X_SetInputFocus
  Pump();
  return closedCount == 2 ? 0 : 16;
}

TEST(XErrors, AnErrorAboutAWindowWithoutItsDestroyNoticeStillGivesThatWindowWmClose) {
  ChildRun run = RunInChild("x-error-alone-", ErrorsWithoutDestroyNotices);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.trace;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << "see ErrorsWithoutDestroyNotices()\n" << run.trace;
  EXPECT_EQ(Count(run.trace, "is gone (an X error says so): it gets WM_CLOSE"), 2u) << run.trace;
}

// More errors between two pumps than the table keeps: the pump acts on the first kNotedKept, and
// says how many more it passed over. Exit status 0 when nothing of it ended the process.
constexpr size_t kNotedKept = layer::X11Part::kNotedKept;
int MoreErrorsThanTheTableKeeps() {
  HWND w = ShownWindow("many errors");
  Display* display = nullptr;
  if (!w || !XIdOf(w, &display)) return 10;
  Pump();
  for (size_t i = 0; i < kNotedKept + 5; ++i) ServerSays(display, 0x7000 + i, BadValue, 42);
  Pump();
  // The next pump starts with an empty table.
  ServerSays(display, 0x6000, BadValue, 42);
  Pump();
  return closedCount == 0 ? 0 : 11;
}

TEST(XErrors, ErrorsPastTheTablesEndAreCountedAndPassedOver) {
  ChildRun run = RunInChild("x-error-cap-", MoreErrorsThanTheTableKeeps);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.trace;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.trace;
  EXPECT_EQ(Count(run.trace, "the X server refused request 42.0: error 2"), kNotedKept + 1)
      << run.trace;
  EXPECT_EQ(Count(run.trace, "trace: PeekMessageA: 5 more X errors passed over\n"), 1u)
      << run.trace;
  EXPECT_NE(run.trace.find("resource 0x7000\n"), std::string::npos) << "the first is kept";
  EXPECT_NE(run.trace.find("resource 0x6000\n"), std::string::npos) << "the next pump's";
  EXPECT_EQ(run.trace.find("resource 0x" + [] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%zx\n", 0x7000 + kNotedKept);
    return std::string(hex);
  }()),
            std::string::npos)
      << "one past the table's end";
}

}  // namespace
