// The layer's X error handler: an error about a window the layer already destroyed (a request
// still on its way from another connection when the window went) is absorbed with a trace line;
// every other error reaches the handler that was there before. Each case runs in a child process
// of its own, since Xlib's default handler ends the process.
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
#include <string>

#include "platform/layer.h"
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

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The child's part: a window made and destroyed through the layer, then a request about it from a
// second connection, as SDL's wake-up event is sent; then one about a window that never was ours.
// Exit status 0 when the layer's handler absorbed the first and chained the second.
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
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.format = 32;
  event.xclient.window = gone;
  XSendEvent(other, gone, False, NoEventMask, &event);
  XSync(other, False);
  if (foreignErrors != 0) _exit(14);  // the error about our own gone window went on

  XID never = XAllocID(other);  // an id of that connection that names no window
  event.xclient.window = never;
  XSendEvent(other, never, False, NoEventMask, &event);
  XSync(other, False);
  if (foreignErrors != 1 || foreignResource != never) _exit(15);
  XCloseDisplay(other);
  _exit(0);
}

TEST(XErrors, AnErrorAboutAWindowTheLayerDestroyedIsTracedAndEveryOtherGoesToTheEarlierHandler) {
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
  EXPECT_NE(trace.find("trace: X error handler: request 25.0 about window 0x"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("which the layer already destroyed: ignored"), std::string::npos) << trace;
}

}  // namespace
