// Contract tests of device contexts, pixel formats and OpenGL contexts on the test command's X
// display, and of every fault that window creation and shutdown can meet.
// GoogleTest before Xlib (through SDL_syswm.h), whose macros would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <GL/glx.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// clang-format on

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/faults.h"
#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"

#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#define GL_CONTEXT_COMPATIBILITY_PROFILE_BIT 0x2
#endif

namespace {

using testing_support::RunCapture;

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A request as a program makes it: the buffers' sizes, no colour channel's own.
PIXELFORMATDESCRIPTOR Request(DWORD flags, int colour, int alpha = 0, int depth = 0,
                              int stencil = 0) {
  return layer::DescribeFormat((flags & PFD_DOUBLEBUFFER) != 0, colour, 0, 0, 0, alpha, depth,
                               stencil);
}

// What window creation acquires, in its order, so that a test can release it in reverse.
struct Acquired {
  ATOM atom = 0;
  HWND window = nullptr;
  HDC dc = nullptr;
  int format = 0;
  HGLRC context = nullptr;
  bool current = false;
};

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests need an X display";
    instance = GetModuleHandleA(nullptr);
    faults::Clear();
  }
  void TearDown() override {
    faults::Clear();
    wglMakeCurrent(nullptr, nullptr);
    for (HWND w : layer::AllWindows()) DestroyWindow(w);
    UnregisterClassA("GlTestClass", instance);
  }

  // Window creation as the program does it, up to the first step that fails; returns that
  // step's name, or "" when all went through.
  std::string Create(Acquired* a, const PIXELFORMATDESCRIPTOR& pfd,
                     UINT classStyle = CS_HREDRAW | CS_VREDRAW | CS_OWNDC) {
    WNDCLASSA wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "GlTestClass";
    if (!(a->atom = RegisterClassA(&wc))) return "RegisterClassA";
    a->window =
        CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, "GlTestClass", "GL test",
                        WS_OVERLAPPEDWINDOW, 0, 0, 160, 120, nullptr, nullptr, instance, nullptr);
    if (!a->window) return "CreateWindowExA";
    if (!(a->dc = GetDC(a->window))) return "GetDC";
    if (!(a->format = ChoosePixelFormat(a->dc, &pfd))) return "ChoosePixelFormat";
    if (!SetPixelFormat(a->dc, a->format, &pfd)) return "SetPixelFormat";
    if (!(a->context = wglCreateContext(a->dc))) return "wglCreateContext";
    if (!wglMakeCurrent(a->dc, a->context)) return "wglMakeCurrent";
    a->current = true;
    return "";
  }
  std::string Create(Acquired* a) { return Create(a, Request(PFD_DOUBLEBUFFER, 32)); }

  // Releases in reverse order; every release must succeed.
  void Release(Acquired* a) {
    if (a->context) {
      EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
      EXPECT_TRUE(wglDeleteContext(a->context));
    }
    if (a->dc) {
      EXPECT_EQ(ReleaseDC(a->window, a->dc), 1);
    }
    if (a->window) {
      EXPECT_TRUE(DestroyWindow(a->window));
    }
    if (a->atom) {
      EXPECT_TRUE(UnregisterClassA("GlTestClass", instance));
    }
    *a = Acquired{};
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(layer::AllWindows().empty());
  }

  HINSTANCE instance = nullptr;
};

struct FormatCase {
  const char* name;
  PIXELFORMATDESCRIPTOR request;
};

// Each request gets a format that has what it asked for, and the context then really has the
// buffers the format describes.
TEST_F(GlTest, ChosenFormatIsTheOneTheContextGets) {
  const FormatCase cases[] = {
      {"program's request", Request(PFD_DOUBLEBUFFER, 32)},
      {"alpha", Request(PFD_DOUBLEBUFFER, 32, 8)},
      {"depth", Request(PFD_DOUBLEBUFFER, 32, 0, 24)},
      {"depth and stencil", Request(PFD_DOUBLEBUFFER, 32, 0, 24, 8)},
      {"16 colour bits", Request(PFD_DOUBLEBUFFER, 16, 0, 16)},
      {"single buffered", Request(0, 32, 0, 16)},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Acquired a;
    ASSERT_EQ(Create(&a, c.request), "");
    PIXELFORMATDESCRIPTOR got{};
    int count = DescribePixelFormat(a.dc, a.format, sizeof got, &got);
    ASSERT_GE(count, a.format);
    EXPECT_EQ(got.nSize, sizeof got);
    EXPECT_EQ(got.dwFlags & PFD_DOUBLEBUFFER, c.request.dwFlags & PFD_DOUBLEBUFFER)
        << "double buffering must match";
    EXPECT_TRUE(got.dwFlags & PFD_SUPPORT_OPENGL);
    EXPECT_GE(got.cAlphaBits, c.request.cAlphaBits);
    EXPECT_GE(got.cDepthBits, c.request.cDepthBits);
    EXPECT_GE(got.cStencilBits, c.request.cStencilBits);
    EXPECT_EQ(GetPixelFormat(a.dc), a.format);

    GLint red = 0, alpha = -1, depth = -1, stencil = -1;
    GLboolean doubleBuffer = GL_FALSE;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
    EXPECT_EQ(red, got.cRedBits);
    EXPECT_EQ(alpha, got.cAlphaBits);
    EXPECT_EQ(depth, got.cDepthBits);
    EXPECT_EQ(stencil, got.cStencilBits);
    EXPECT_EQ(doubleBuffer == GL_TRUE, (got.dwFlags & PFD_DOUBLEBUFFER) != 0);
    Release(&a);
  }
}

TEST_F(GlTest, ThirtyTwoBitsOnATwentyFourDeepDisplayIsEightBitsPerChannel) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  PIXELFORMATDESCRIPTOR got{};
  DescribePixelFormat(a.dc, a.format, sizeof got, &got);
  EXPECT_EQ(got.cColorBits, 32);
  EXPECT_EQ(got.cRedBits, 8);
  EXPECT_EQ(got.cGreenBits, 8);
  EXPECT_EQ(got.cBlueBits, 8);
  EXPECT_EQ(got.cRedShift, 16);
  EXPECT_EQ(got.cBlueShift, 0);
  EXPECT_EQ(got.cAlphaBits, 0) << "no alpha was asked for";
  EXPECT_EQ(got.cDepthBits, 0) << "no depth buffer was asked for";
  Release(&a);
}

TEST_F(GlTest, PixelFormatIsSetOncePerWindow) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  PIXELFORMATDESCRIPTOR pfd = Request(PFD_DOUBLEBUFFER, 32);
  EXPECT_FALSE(SetPixelFormat(a.dc, a.format, &pfd));
  int other = a.format == 1 ? 2 : 1;
  EXPECT_FALSE(SetPixelFormat(a.dc, other, &pfd));
  EXPECT_EQ(GetPixelFormat(a.dc), a.format);
  Release(&a);
}

TEST_F(GlTest, ChoosingOrDescribingAFormatNothingOffersGivesZero) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  PIXELFORMATDESCRIPTOR colourIndex = Request(PFD_DOUBLEBUFFER, 8);
  colourIndex.iPixelType = 1;  // PFD_TYPE_COLORINDEX
  EXPECT_EQ(ChoosePixelFormat(a.dc, &colourIndex), 0);
  PIXELFORMATDESCRIPTOR pfd = Request(PFD_DOUBLEBUFFER, 32);
  EXPECT_EQ(ChoosePixelFormat(nullptr, &pfd), 0);
  EXPECT_EQ(ChoosePixelFormat(a.dc, nullptr), 0);
  int count = DescribePixelFormat(a.dc, 1, 0, nullptr);
  PIXELFORMATDESCRIPTOR got{};
  EXPECT_EQ(DescribePixelFormat(a.dc, count + 1, sizeof got, &got), 0);
  EXPECT_EQ(DescribePixelFormat(a.dc, 0, sizeof got, &got), 0);
  Release(&a);
}

TEST_F(GlTest, CompatibilityContextRendersImmediateModeDisplayListsAndGlu) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  ShowWindow(a.window, SW_SHOW);
  std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (std::atof(version.c_str()) >= 3.2) {
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << version;
  }
  glViewport(0, 0, 160, 120);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);

  // A green quad in front of the camera, drawn from a display list through a GLU projection.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, 160.0 / 120.0, 1.0, 250.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, -5);
  glVertex3f(1, -1, -5);
  glVertex3f(1, 1, -5);
  glVertex3f(-1, 1, -5);
  glEnd();
  glEndList();
  glCallList(list);
  glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255) << "outside the quad the clear colour stays";
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  glDeleteLists(list, 1);
  Release(&a);
}

TEST_F(GlTest, SwapBuffersPresentsTheBackBufferInTheXWindow) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  ShowWindow(a.window, SW_SHOW);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(a.dc));
  glFinish();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(layer::FindWindow(a.window)->native, &info));
  std::string id = std::to_string(info.info.x11.window);
  std::string pixel = RunCapture("xwd -silent -id " + id +
                                 " | /usr/bin/convert xwd:- -format '%[pixel:p{10,10}]' info:");
  EXPECT_TRUE(pixel == "blue" || pixel.find("(0,0,255)") != std::string::npos) << pixel;
  Release(&a);
}

TEST_F(GlTest, CreatingAContextLeavesTheCurrentOneCurrent) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  HGLRC second = wglCreateContext(a.dc);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), a.context);
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.25f) << "the first context's state is still what GL sees";

  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  HGLRC third = wglCreateContext(a.dc);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr) << "no context is current";

  ASSERT_TRUE(wglMakeCurrent(a.dc, second));
  EXPECT_EQ(wglGetCurrentContext(), second);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.0f) << "a context of its own";
  EXPECT_TRUE(wglDeleteContext(second)) << "the current context is released, then deleted";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_TRUE(wglDeleteContext(third));
  EXPECT_FALSE(wglDeleteContext(third));
  Release(&a);
}

TEST_F(GlTest, OwnDeviceContextIsTheSameEveryTimeAndReleasesOnlyFromItsWindow) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  EXPECT_EQ(GetDC(a.window), a.dc);
  HWND other = CreateWindowExA(0, "GlTestClass", "other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                               instance, nullptr);
  HDC otherDc = GetDC(other);
  ASSERT_NE(otherDc, nullptr);
  EXPECT_NE(otherDc, a.dc);
  EXPECT_EQ(ReleaseDC(a.window, otherDc), 0) << "a device context of another window";
  EXPECT_EQ(ReleaseDC(a.window, nullptr), 0);
  EXPECT_EQ(ReleaseDC(a.window, a.dc), 1);
  // A private device context outlives ReleaseDC: it keeps its pixel format and still presents.
  EXPECT_EQ(GetDC(a.window), a.dc);
  EXPECT_EQ(GetPixelFormat(a.dc), a.format);
  EXPECT_TRUE(SwapBuffers(a.dc));
  EXPECT_EQ(ReleaseDC(other, otherDc), 1);
  DestroyWindow(other);
  Release(&a);
}

TEST_F(GlTest, NullAndDeadHandlesGiveFailureResults) {
  PIXELFORMATDESCRIPTOR pfd = Request(PFD_DOUBLEBUFFER, 32);
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
  EXPECT_FALSE(SetPixelFormat(nullptr, 1, &pfd));
  EXPECT_EQ(GetPixelFormat(nullptr), 0);
  EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof pfd, &pfd), 0);
  EXPECT_EQ(wglCreateContext(nullptr), nullptr);
  EXPECT_FALSE(wglMakeCurrent(nullptr, reinterpret_cast<HGLRC>(0x1234)));
  EXPECT_FALSE(wglDeleteContext(nullptr));
  EXPECT_FALSE(SwapBuffers(nullptr));

  Acquired a;
  ASSERT_EQ(Create(&a), "");
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  ASSERT_TRUE(DestroyWindow(a.window));  // the context outlives its window
  EXPECT_EQ(GetDC(a.window), nullptr);
  EXPECT_EQ(ReleaseDC(a.window, a.dc), 0);
  EXPECT_FALSE(SwapBuffers(a.dc));
  EXPECT_EQ(GetPixelFormat(a.dc), 0);
  EXPECT_EQ(wglCreateContext(a.dc), nullptr);
  EXPECT_FALSE(wglMakeCurrent(a.dc, a.context));
  EXPECT_TRUE(wglDeleteContext(a.context));
  EXPECT_FALSE(wglDeleteContext(a.context));
  EXPECT_TRUE(UnregisterClassA("GlTestClass", instance));
}

TEST_F(GlTest, ContextStaysCurrentUntilItsWindowGoes) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  ASSERT_TRUE(DestroyWindow(a.window));
  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "nothing is current on a destroyed window";
  EXPECT_TRUE(wglDeleteContext(a.context));
  EXPECT_TRUE(UnregisterClassA("GlTestClass", instance));
}

TEST_F(GlTest, PixelFormatMakesAPlainWindowAnOpenGlWindowUnderTheSameHandle) {
  Acquired a;
  ASSERT_EQ(Create(&a, Request(PFD_DOUBLEBUFFER, 32, 0, 24), CS_HREDRAW | CS_VREDRAW), "");
  layer::Window* w = layer::FindWindow(a.window);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(w->native) & SDL_WINDOW_OPENGL);
  EXPECT_EQ(layer::FindWindowByNativeId(SDL_GetWindowID(w->native)), w)
      << "events of the new native window reach the same window";
  std::string info = RunCapture("xwininfo -name 'GL test'");
  EXPECT_NE(info.find("Width: 160"), std::string::npos) << info;
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);
  Release(&a);
}

struct AcquireFault {
  faults::Call call;
  const char* step;
};

// Each acquiring call, made to fail, gives its failure result; what was acquired before it can
// still be released, in reverse order.
TEST_F(GlTest, EachAcquireFaultFailsItsStepAndLeavesTheRestReleasable) {
  const AcquireFault cases[] = {
      {faults::RegisterClassA_, "RegisterClassA"},
      {faults::CreateWindowExA_, "CreateWindowExA"},
      {faults::GetDC_, "GetDC"},
      {faults::ChoosePixelFormat_, "ChoosePixelFormat"},
      {faults::SetPixelFormat_, "SetPixelFormat"},
      {faults::wglCreateContext_, "wglCreateContext"},
      {faults::wglMakeCurrent_, "wglMakeCurrent"},
  };
  for (const AcquireFault& c : cases) {
    SCOPED_TRACE(c.step);
    faults::FailNext(c.call);
    Acquired a;
    EXPECT_EQ(Create(&a), c.step);
    EXPECT_FALSE(faults::Armed()) << "the fault was used up by its own call";
    Release(&a);
  }
}

TEST_F(GlTest, EachReleaseFaultFailsOnlyThatReleaseAndARetrySucceeds) {
  const faults::Call cases[] = {faults::wglMakeCurrent_, faults::wglDeleteContext_,
                                faults::ReleaseDC_, faults::DestroyWindow_,
                                faults::UnregisterClassA_};
  for (faults::Call call : cases) {
    SCOPED_TRACE(static_cast<int>(call));
    Acquired a;
    ASSERT_EQ(Create(&a), "");
    faults::FailNext(call);
    // Shutdown's order; each step runs whatever the one before it gave.
    BOOL released = wglMakeCurrent(nullptr, nullptr);
    BOOL deleted = wglDeleteContext(a.context);
    int dcReleased = ReleaseDC(a.window, a.dc);
    BOOL destroyed = DestroyWindow(a.window);
    BOOL unregistered = UnregisterClassA("GlTestClass", instance);
    EXPECT_EQ(released, call != faults::wglMakeCurrent_);
    EXPECT_EQ(deleted, call != faults::wglDeleteContext_);
    EXPECT_EQ(dcReleased, call != faults::ReleaseDC_ ? 1 : 0);
    EXPECT_EQ(destroyed, call != faults::DestroyWindow_);
    // The class cannot go while its window is still there.
    EXPECT_EQ(unregistered, call != faults::UnregisterClassA_ && call != faults::DestroyWindow_);
    EXPECT_EQ(wglGetCurrentContext(), nullptr)
        << "deleting the current context released it, even when the release call failed";
    if (!deleted) {
      EXPECT_TRUE(wglDeleteContext(a.context));
    }
    // A device context that failed to release goes with its window.
    if (!destroyed) {
      EXPECT_TRUE(DestroyWindow(a.window));
    }
    EXPECT_EQ(GetPixelFormat(a.dc), 0) << "the device context is gone";
    if (!unregistered) {
      EXPECT_TRUE(UnregisterClassA("GlTestClass", instance));
    }
    EXPECT_TRUE(layer::AllWindows().empty());
  }
}

// Destroys GLX context `id` on the X server from a connection of the test's own, as another
// client may: a GLX DestroyContext request (minor opcode 4) made by hand. True when the server
// took it.
bool DestroyOnTheServer(uint32_t id) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool destroyed = false;
  if (!xcb_connection_has_error(connection)) {
    static xcb_extension_t glx = {"GLX", 0};
    static const xcb_protocol_request_t destroy = {1, &glx, 4, 1};
    struct {
      uint8_t major, minor;
      uint16_t length;
      uint32_t context;
    } request = {0, 0, 0, id};
    struct iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_void_cookie_t cookie = {
        xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &destroy)};
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    destroyed = error == nullptr;
    free(error);
  }
  xcb_disconnect(connection);
  return destroyed;
}

// The server refuses the destroy of a context whose server side another client has destroyed:
// the delete reports the failure, the process goes on, and the handle is gone all the same.
TEST_F(GlTest, ADeleteTheServerRefusesFailsAndTheHandleIsGone) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  auto contextId = reinterpret_cast<GLXContextID (*)(const GLXContext)>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXGetContextIDEXT")));
  ASSERT_NE(contextId, nullptr);
  GLXContextID id = contextId(glXGetCurrentContext());
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  ASSERT_TRUE(DestroyOnTheServer(id));
  EXPECT_FALSE(wglDeleteContext(a.context)) << "the server refused the destroy";
  EXPECT_FALSE(wglDeleteContext(a.context)) << "the handle is gone";
  a.context = nullptr;
  Release(&a);
}

TEST_F(GlTest, SwapFaultFailsOneSwap) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  faults::FailNext(faults::SwapBuffers_);
  EXPECT_FALSE(SwapBuffers(a.dc));
  EXPECT_TRUE(SwapBuffers(a.dc));
  Release(&a);
}

// No OpenGL driver where libGL looks for one: libGL falls back to indirect rendering, which the X
// server refuses with an X error. The layer catches it: the context call fails with the reason
// in the trace, the process goes on, and everything acquired before releases as ever.
TEST_F(GlTest, AMissingDriverFailsTheContextNotTheProcess) {
  if (SDL_WasInit(SDL_INIT_VIDEO))
    GTEST_SKIP() << "the driver is chosen once per process: run this test on its own (CTest does)";
  setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
  setenv("CRS_TRACE", "1", 1);
  std::string path = testing::TempDir() + "gl-stderr-" + std::to_string(getpid()) + ".txt";
  std::fflush(stderr);
  int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  dup2(fileno(file), 2);
  Acquired a;
  std::string failed = Create(&a);
  std::string again = a.dc && a.format ? (wglCreateContext(a.dc) ? "made" : "none") : "";
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::string said = testing_support::ReadFile(path);
  std::remove(path.c_str());
  EXPECT_EQ(failed, "wglCreateContext");
  EXPECT_EQ(again, "none") << "a second try fails the same way";
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_NE(said.find("trace: wglCreateContext: "), std::string::npos) << said;
  Release(&a);
}

// A window made larger from outside than its context takes is sized back before anything draws
// in it, and its size messages never report more: the driver draws into a buffer of the window's
// size, and one of 32767 x 32767 crashed it. (Nothing draws here: a buffer of the largest size
// the context takes is a gigabyte.)
TEST_F(GlTest, AWindowMadeLargerFromOutsideThanItsContextTakesIsSizedBack) {
  Acquired a;
  ASSERT_EQ(Create(&a), "");
  ShowWindow(a.window, SW_SHOW);
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  ASSERT_GT(most[0], 0);
  ASSERT_LT(most[0], 32767) << "this context takes any size X can give";
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(layer::FindWindow(a.window)->native, &info));
  ::Window xwindow = info.info.x11.window;
  Display* outside = XOpenDisplay(nullptr);  // another client, as a window manager or xdotool
  ASSERT_NE(outside, nullptr);
  XResizeWindow(outside, xwindow, 32767, 32767);
  XSync(outside, False);

  std::vector<std::pair<int, int>> reported;
  auto serverSize = [&] {
    ::Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(outside, xwindow, &root, &x, &y, &width, &height, &border, &depth);
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
  };
  const std::pair<int, int> limit(most[0], most[1]);
  bool back = testing_support::WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_SIZE && msg.hwnd == a.window)
            reported.emplace_back(LOWORD(msg.lParam), HIWORD(msg.lParam));
          DispatchMessageA(&msg);
        }
        return serverSize() == limit && !reported.empty() && reported.back() == limit;
      },
      30);
  EXPECT_TRUE(back) << "the window is " << serverSize().first << " x " << serverSize().second;
  for (const auto& size : reported) {
    EXPECT_LE(size.first, most[0]);
    EXPECT_LE(size.second, most[1]);
  }
  XCloseDisplay(outside);
  Release(&a);
}

// The leak checker stops the whole process at its end to look for leaks, and goes through the
// stack and storage of every thread still there. The test programs' main() takes the layer down
// first, which ends the OpenGL driver's screen and joins its threads, some thirty of them: the
// checker stops the main thread alone. Seen in a child of this
// program that draws with a context, the checker's own account of the threads it went through.
TEST(LeakCheckAtExit, StopsOnlyTheMainThreadAfterACaseThatDrew) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "a build without the leak checker";
#endif
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const char* options = std::getenv("LSAN_OPTIONS");
  std::string command =
      "LSAN_OPTIONS='" + std::string(options ? options : "") + ":verbosity=1:log_threads=1' '" +
      self +
      "' --gtest_filter=GlTest.CompatibilityContextRendersImmediateModeDisplayListsAndGlu"
      " 2>&1";
  std::string output = RunCapture(command);
  ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  int threads = 0;
  for (size_t at = output.find("Processing thread"); at != std::string::npos;
       at = output.find("Processing thread", at + 1))
    ++threads;
  EXPECT_EQ(threads, 1) << "the leak checker stopped " << threads << " threads";
}

}  // namespace
