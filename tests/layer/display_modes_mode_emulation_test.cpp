// Emulated display modes on private virtual displays of several shapes (CRS_DISPLAY_MODES=emulated
// on X11; on Wayland every mode is emulated): a listed mode is granted, the program reads its size
// back as the screen's and its fullscreen window's, the screen shows the program's picture scaled
// to the output with its aspect kept, centred between black bars, the program's OpenGL state is
// as it left it, and the display's own mode (RandR) never changes; no guardian is started, as
// there is nothing to put back.
#include <gtest/gtest.h>
// GoogleTest before Xlib, whose macros would break its templates.
// clang-format off
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <stdlib.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "platform/display_modes/emulated_modes.h"
#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/children.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testing_support::ModeControl;
using testing_support::RunCapture;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;

int sizedWidth = -1, sizedHeight = -1;  // what the last WM_SIZE said
int mouseX = -1, mouseY = -1;           // where the last WM_MOUSEMOVE was

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) {
    sizedWidth = LOWORD(lParam);
    sizedHeight = HIWORD(lParam);
  } else if (message == WM_MOUSEMOVE) {
    mouseX = LOWORD(lParam);
    mouseY = HIWORD(lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

DEVMODEA Mode(int width, int height, int bits) {
  DEVMODEA dm;
  std::memset(&dm, 0, sizeof dm);
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = width;
  dm.dmPelsHeight = height;
  dm.dmBitsPerPel = bits;
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  return dm;
}

std::string Size(const DEVMODEA& dm) {
  return std::to_string(dm.dmPelsWidth) + "x" + std::to_string(dm.dmPelsHeight) + "x" +
         std::to_string(dm.dmBitsPerPel);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

struct Screen {
  const char* name;
  const char* xvfb;  // the virtual display's screen
  int width, height;
  int modeWidth, modeHeight;  // the mode asked for
};

void PrintTo(const Screen& s, std::ostream* out) {
  *out << s.modeWidth << "x" << s.modeHeight << " on " << s.xvfb;
}

class ModeEmulationTest : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    // A guardian, were one started, would be this process's child.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<VirtualDisplay>(GetParam().xvfb);
    ASSERT_TRUE(display->ok());
    display->Use();
    setenv("CRS_DISPLAY_MODES", "emulated", 1);
    control = std::make_unique<ModeControl>(display->name());
    ASSERT_TRUE(control->ok());
    desktop = Running();
    x = XOpenDisplay(display->name().c_str());
    ASSERT_NE(x, nullptr);
    instance = GetModuleHandleA(nullptr);
  }
  void TearDown() override {
    ChangeDisplaySettingsA(nullptr, 0);
    wglMakeCurrent(nullptr, nullptr);
    if (context) wglDeleteContext(context);
    for (HWND w : layer::AllWindows()) DestroyWindow(w);
    UnregisterClassA("EmulationTestClass", instance);
    layer::VideoShutdown();
    unsetenv("CRS_DISPLAY_MODES");
    if (x) XCloseDisplay(x);
    control.reset();
    display.reset();
  }

  std::string Running() const { return control->Running() + " on " + control->Screen(); }

  // Window creation's fullscreen path after a granted mode: a popup of the mode's size, its
  // pixel format and a current context, shown.
  void OpenFullscreenWindow(int width, int height) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = "EmulationTestClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    window = CreateWindowExA(WS_EX_APPWINDOW, "EmulationTestClass", "Emulated", WS_POPUP, 0, 0,
                             width, height, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr);
    dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    int format = ChoosePixelFormat(dc, &pfd);
    ASSERT_NE(format, 0);
    ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
    context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
  }

  // The program's frame: blue, with a red block in its top-left corner, 80 x 50 pixels. The
  // program leaves the scissor test on, a clear colour and a colour mask of its own.
  void DrawFrame(int width, int height) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - 50, 80, 50);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    (void)width;
  }

  // The screen's pixel at (px, py), from the top-left, as 0xRRGGBB.
  unsigned long ScreenPixel(XImage* image, int px, int py) {
    return XGetPixel(image, px, py) & 0xffffff;
  }

  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<ModeControl> control;
  std::string desktop;
  Display* x = nullptr;
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HDC dc = nullptr;
  HGLRC context = nullptr;
};

TEST_P(ModeEmulationTest, GrantedModeIsReadBackAndShownScaledWithBarsWhileTheDisplayKeepsItsMode) {
  const Screen& s = GetParam();
  // Before: the current mode is the output's own, and the mode asked for is listed, at both
  // depths.
  DEVMODEA current{};
  current.dmSize = sizeof current;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(Size(current), std::to_string(s.width) + "x" + std::to_string(s.height) + "x32");
  bool listed32 = false, listed16 = false;
  DEVMODEA listed{};
  for (DWORD n = 0; EnumDisplaySettingsA(nullptr, n, &listed); ++n) {
    listed32 = listed32 || Size(listed) == Size(Mode(s.modeWidth, s.modeHeight, 32));
    listed16 = listed16 || Size(listed) == Size(Mode(s.modeWidth, s.modeHeight, 16));
    EXPECT_LE(static_cast<int>(listed.dmPelsWidth), s.width) << Size(listed);
    EXPECT_LE(static_cast<int>(listed.dmPelsHeight), s.height) << Size(listed);
  }
  EXPECT_TRUE(listed32 && listed16);

  // Granted: the program reads the mode back everywhere it would after a real change.
  DEVMODEA asked = Mode(s.modeWidth, s.modeHeight, 32);
  ASSERT_EQ(ChangeDisplaySettingsA(&asked, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.modeWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), s.modeHeight);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(Size(current), Size(asked));
  OpenFullscreenWindow(s.modeWidth, s.modeHeight);
  if (HasFatalFailure()) return;
  EXPECT_EQ(sizedWidth, s.modeWidth);
  EXPECT_EQ(sizedHeight, s.modeHeight);
  RECT rect;
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect.right, s.modeWidth);
  EXPECT_EQ(rect.bottom, s.modeHeight);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], s.modeWidth) << "the first viewport is the client's";
  EXPECT_EQ(viewport[3], s.modeHeight);

  // The program reads its own frame back before the swap, at its own size.
  DrawFrame(s.modeWidth, s.modeHeight);
  unsigned char corner[4] = {0, 0, 0, 0}, middle[4] = {0, 0, 0, 0};
  glReadPixels(10, s.modeHeight - 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
  glReadPixels(s.modeWidth / 2, s.modeHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
  EXPECT_EQ(corner[0] * 0x10000 + corner[1] * 0x100 + corner[2], 0xff0000);
  EXPECT_EQ(middle[0] * 0x10000 + middle[1] * 0x100 + middle[2], 0x0000ff);

  // On the screen: the picture where the letterbox puts it, the bars black, the corner block
  // scaled in the picture's top-left corner. Each pixel is looked at a few pixels inside its
  // area, clear of the scaling's blended edge.
  layer::Placement placed = layer::Letterbox(s.modeWidth, s.modeHeight, s.width, s.height);
  double scale = static_cast<double>(placed.width) / s.modeWidth;
  struct Expected {
    const char* what;
    int x, y;
    unsigned long colour;
  };
  std::vector<Expected> expected = {
      {"the picture's middle", placed.x + placed.width / 2, placed.y + placed.height / 2, 0x0000ff},
      {"the block's middle", placed.x + int(40 * scale), placed.y + int(25 * scale), 0xff0000},
      {"past the block", placed.x + int(120 * scale), placed.y + int(25 * scale), 0x0000ff},
      {"the picture's bottom-right", placed.x + placed.width - 3, placed.y + placed.height - 3,
       0x0000ff},
  };
  if (placed.x > 0) {
    expected.push_back({"the left bar", placed.x / 2, s.height / 2, 0});
    expected.push_back({"the right bar", s.width - placed.x / 2, s.height / 2, 0});
    expected.push_back({"the left bar by the picture", placed.x - 3, 5, 0});
  }
  if (placed.y > 0) {
    expected.push_back({"the top bar", s.width / 2, placed.y / 2, 0});
    expected.push_back({"the bottom bar", s.width / 2, s.height - placed.y / 2, 0});
    expected.push_back({"the top bar by the picture", 5, placed.y - 3, 0});
  }
  std::string seen;
  bool shown = WaitUntil(
      [&] {
        DrawFrame(s.modeWidth, s.modeHeight);
        if (!SwapBuffers(dc)) return false;
        XImage* image =
            XGetImage(x, DefaultRootWindow(x), 0, 0, s.width, s.height, AllPlanes, ZPixmap);
        if (!image) return false;
        seen.clear();
        for (const Expected& e : expected) {
          unsigned long pixel = ScreenPixel(image, e.x, e.y);
          if (pixel != e.colour) {
            char line[160];
            std::snprintf(line, sizeof line, "%s at %d,%d: %06lx, not %06lx\n", e.what, e.x, e.y,
                          pixel, e.colour);
            seen += line;
          }
        }
        XDestroyImage(image);
        return seen.empty();
      },
      20);
  EXPECT_TRUE(shown) << seen;
  if (const char* keep = std::getenv("CRS_KEEP_SCREENSHOT")) {
    RunCapture("xwd -root -silent | /usr/bin/convert xwd:- png:'" + std::string(keep) + "-" +
                   s.name + ".png'",
               display->name());
  }

  // The program's OpenGL state is as it left it.
  GLint scissor[4] = {0, 0, 0, 0}, drawFramebuffer = -1, readFramebuffer = -1;
  GLfloat clear[4] = {0, 0, 0, 0};
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(scissor[0], 0);
  EXPECT_EQ(scissor[1], s.modeHeight - 50);
  EXPECT_EQ(scissor[2], 80);
  EXPECT_EQ(clear[0], 1.0f);
  EXPECT_EQ(clear[2], 0.0f);
  EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && mask[3]);
  EXPECT_EQ(drawFramebuffer, 0);
  EXPECT_EQ(readFramebuffer, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The mouse over the output's middle is over the picture's middle.
  RunCapture(
      "xdotool mousemove " + std::to_string(s.width / 2) + " " + std::to_string(s.height / 2),
      display->name());
  EXPECT_TRUE(WaitUntil(
      [&] {
        Pump();
        return mouseX == s.modeWidth / 2 && mouseY == s.modeHeight / 2;
      },
      10))
      << "the mouse at " << mouseX << "," << mouseY;

  // The display's own mode never changed, and nothing was set up to put it back.
  EXPECT_EQ(Running(), desktop);
  EXPECT_TRUE(testing_support::ChildrenNamed("crs-mode-guard").empty());

  // Back to the desktop: the screen is the output's again.
  ASSERT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), s.height);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(Size(current), std::to_string(s.width) + "x" + std::to_string(s.height) + "x32");
  EXPECT_EQ(Running(), desktop);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ModeEmulationTest,
    ::testing::Values(Screen{"FourThreeOnFiveFour", "1280x1024x24", 1280, 1024, 800, 600},
                      Screen{"FourThreeOnSixteenNine", "1920x1080x24", 1920, 1080, 800, 600},
                      Screen{"FourThreeOnSixteenTen", "1280x800x24", 1280, 800, 1024, 768},
                      Screen{"FourThreeOnFourThree", "1024x768x24", 1024, 768, 640, 480},
                      Screen{"FiveFourOnSixteenNine", "1920x1080x24", 1920, 1080, 1280, 1024},
                      Screen{"TheOutputsOwnSize", "1280x1024x24", 1280, 1024, 1280, 1024}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// Only the listed modes are granted: none larger than the output, none of an uncommon size; a
// test change grants nothing.
TEST(ModeEmulationRefusalTest, ModesNotListedAreRefusedAndATestChangeGrantsNothing) {
  VirtualDisplay display("1280x1024x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  setenv("CRS_DISPLAY_MODES", "emulated", 1);
  ModeControl control(display.name());
  std::string desktop = control.Running();
  DEVMODEA larger = Mode(1600, 1200, 32), uncommon = Mode(1000, 700, 32), deep = Mode(800, 600, 8),
           listed = Mode(800, 600, 16);
  EXPECT_EQ(ChangeDisplaySettingsA(&larger, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettingsA(&uncommon, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettingsA(&deep, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(ChangeDisplaySettingsA(&listed, CDS_FULLSCREEN | 0x2 /* CDS_TEST */),
            DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(ChangeDisplaySettingsA(&listed, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  DEVMODEA current{};
  current.dmSize = sizeof current;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
  EXPECT_EQ(Size(current), "800x600x16");
  EXPECT_EQ(control.Running(), desktop);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  layer::VideoShutdown();
  unsetenv("CRS_DISPLAY_MODES");
}

}  // namespace
