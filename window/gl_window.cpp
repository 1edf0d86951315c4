// The OpenGL window's creation (the display-mode dialog first when the mode is asked), its
// resize, buffer swap and shutdown, each step that fails logged in red.
#include "window/gl_window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

#include "app/application.h"
#include "log/log_file.h"
#include "resources/resource.h"
#include "window/mode_dialog.h"
#include "window/window_proc.h"
#include "window/window_state.h"

namespace {

// The one who fails writes the red line naming the step.
bool Failed(const char* message) {
  Application::Instance()->Log(COLOUR_FAIL, "%s", message);
  return false;
}

// In ask mode the size and depth come from the dialog (or stay as they were on Cancel).
void StoreRequest(int x, int y, int width, int height, int bitsPerPixel, int mode) {
  WindowState.mode = mode;
  if (mode != MODE_ASK) {
    WindowState.width = width;
    WindowState.height = height;
    WindowState.bitsPerPixel = bitsPerPixel;
  }
  WindowState.x = x;
  WindowState.y = y;
  WindowState.instance = GetModuleHandleA(nullptr);
}

bool RegisterWindowClass() {
  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = WindowState.instance;
  // The program's own icon, which its module holds.
  windowClass.hIcon = LoadIconA(WindowState.instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = WINDOW_CLASS_NAME;
  if (!RegisterClassA(&windowClass)) return Failed("Failed to register window class");
  return true;
}

// On Run the dialog stores mode, size and depth; on Cancel it stores nothing and posts a quit
// request, which ends the main loop before its first frame.
void AskForDisplayMode() {
  DialogBoxParamA(WindowState.instance, MAKEINTRESOURCEA(IDD_MODE_DIALOG), nullptr, ModeDialogProc,
                  0);
}

// A mode the display refuses leaves the display as it is and the window in a window.
void EnterFullscreen() {
  DEVMODEA displayMode;
  std::memset(&displayMode, 0, sizeof displayMode);
  displayMode.dmSize = sizeof displayMode;
  displayMode.dmPelsWidth = WindowState.width;
  displayMode.dmPelsHeight = WindowState.height;
  displayMode.dmBitsPerPel = WindowState.bitsPerPixel;
  displayMode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  if (ChangeDisplaySettingsA(&displayMode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL) return;
  Application::Instance()->Log(COLOUR_FAIL,
                               "Fullscreen mode (%ix%ix%i) not supported, using windowed mode ",
                               WindowState.width, WindowState.height, WindowState.bitsPerPixel);
  WindowState.mode = MODE_WINDOWED;
}

// The styles for the mode as it now stands, and the window with them.
bool OpenWindow(const std::string& title) {
  DWORD style;
  DWORD exStyle;
  if (WindowState.mode == MODE_FULLSCREEN) {
    ShowCursor(FALSE);
    style = WS_POPUP;
    exStyle = WS_EX_APPWINDOW;
  } else {
    // A cancelled dialog leaves MODE_ASK, which is treated as a window.
    style = WS_OVERLAPPEDWINDOW;
    exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
  }
  WindowState.window = CreateWindowExA(
      exStyle, WINDOW_CLASS_NAME, title.c_str(), style, WindowState.x, WindowState.y,
      WindowState.width, WindowState.height, nullptr, nullptr, WindowState.instance, nullptr);
  if (!WindowState.window) return Failed("Error creating window");
  return true;
}

// Without SetBufferBits the request asks for no alpha, depth or stencil buffer.
void DescribeRequest(PIXELFORMATDESCRIPTOR* descriptor) {
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->nSize = sizeof *descriptor;
  descriptor->nVersion = 1;
  descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  descriptor->iPixelType = PFD_TYPE_RGBA;
  descriptor->cColorBits = static_cast<BYTE>(WindowState.bitsPerPixel);
  descriptor->cAlphaBits = static_cast<BYTE>(WindowState.alphaBits);
  descriptor->cDepthBits = WindowState.depthBits;
  descriptor->cStencilBits = WindowState.stencilBits;
  descriptor->iLayerType = PFD_MAIN_PLANE;
}

// The window's device context, on the pixel format closest to the request.
bool SetUpDeviceContext() {
  PIXELFORMATDESCRIPTOR& descriptor = WindowState.pixelFormatDescriptor;
  DescribeRequest(&descriptor);
  WindowState.deviceContext = GetDC(WindowState.window);
  if (!WindowState.deviceContext) return Failed("Failed to get device context");
  WindowState.pixelFormat = ChoosePixelFormat(WindowState.deviceContext, &descriptor);
  if (!WindowState.pixelFormat) return Failed("Failed to find suitable pixel format");
  if (!SetPixelFormat(WindowState.deviceContext, WindowState.pixelFormat, &descriptor))
    return Failed("Failed to set pixel format");
  return true;
}

// A rendering context for the device context, current on this thread.
bool SetUpRenderingContext() {
  WindowState.renderContext = wglCreateContext(WindowState.deviceContext);
  if (!WindowState.renderContext) return Failed("Failed to create rendering context");
  if (!wglMakeCurrent(WindowState.deviceContext, WindowState.renderContext))
    return Failed("Failed to activate rendering context");
  return true;
}

void ShowAndFocus() {
  ShowWindow(WindowState.window, SW_SHOW);
  SetForegroundWindow(WindowState.window);
  SetFocus(WindowState.window);
}

void SetOpenGlDefaults() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

}  // namespace

// Acquires in the order window class, display mode, window, device context, pixel format,
// rendering context, current context; Destroy releases in the reverse order. The title is taken
// by value and released when this returns, on every path.
bool GlWindow::Create(std::string title, int x, int y, int width, int height, int bitsPerPixel,
                      int mode) {
  StoreRequest(x, y, width, height, bitsPerPixel, mode);
  // A class that cannot be registered leaves only the instance, which needs no release: Destroy
  // is not called.
  if (!RegisterWindowClass()) return false;
  if (WindowState.mode == MODE_ASK) AskForDisplayMode();
  if (WindowState.mode == MODE_FULLSCREEN) EnterFullscreen();
  // Failing from here on releases whatever exists, the class included.
  if (!OpenWindow(title) || !SetUpDeviceContext() || !SetUpRenderingContext()) {
    Destroy();
    return false;
  }
  ShowAndFocus();
  // The caller's size, also in ask mode: the size message sent while the window was sized and
  // shown has already recorded the real client size, which the main loop applies before drawing.
  Resize(width, height);
  SetOpenGlDefaults();
  return true;
}

// Works on whatever subset of the window exists and may run more than once; no failed release
// stops the sequence.
void GlWindow::Destroy() {
  Application* application = Application::Instance();
  application->Log(COLOUR_INFO, "Shutting Down Window");

  if (WindowState.mode == MODE_FULLSCREEN) {
    ChangeDisplaySettingsA(nullptr, 0);
    ShowCursor(TRUE);
    application->Log(COLOUR_OK, "Fullscreen mode released");
  }

  if (WindowState.renderContext) {
    if (!wglMakeCurrent(nullptr, nullptr))
      application->Log(COLOUR_FAIL, "Release of DC and RC failed");
    if (wglDeleteContext(WindowState.renderContext))
      application->Log(COLOUR_OK, "Released Rendering Context");
    else
      application->Log(COLOUR_FAIL, "Release of Rendering Context failed");
  }

  if (!WindowState.deviceContext || ReleaseDC(WindowState.window, WindowState.deviceContext))
    application->Log(COLOUR_OK, "Released Device Context");
  else
    application->Log(COLOUR_FAIL, "Release of Device Context failed");

  if (!WindowState.window || DestroyWindow(WindowState.window))
    application->Log(COLOUR_OK, "Released HWND");
  else
    application->Log(COLOUR_FAIL, "Release of HWND failed");

  if (UnregisterClassA(WINDOW_CLASS_NAME, WindowState.instance))
    application->Log(COLOUR_OK, "Unregistered WNDCLASS");
  else
    application->Log(COLOUR_FAIL, "Could not unregister WNDCLASS");

  WindowState.renderContext = nullptr;
  WindowState.deviceContext = nullptr;
  WindowState.window = nullptr;
  WindowState.instance = nullptr;

  application->Log(COLOUR_INFO, "Window Shutdown Complete");
}

void GlWindow::Resize(int width, int height) {
  if (height == 0) height = 1;  // a minimised window reports 0 x 0
  // A size from outside is clamped to what the context can take (GL_MAX_VIEWPORT_DIMS), and the
  // projection follows the clamped viewport, so that the picture is not stretched where the
  // context would clamp the viewport alone: Windows lets another program size a popup past it.
  // (The layer's own limit is on the native window, which its driver cannot draw past.)
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  if (most[0] > 0 && width > most[0]) width = most[0];
  if (most[1] > 0 && height > most[1]) height = most[1];
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(width) / static_cast<double>(height), 1.0, 250.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

BOOL GlWindow::Present() {
  return SwapBuffers(WindowState.deviceContext);
}

HDC* GlWindow::DeviceContext() {
  return &WindowState.deviceContext;
}

void GlWindow::SetBufferBits(uint8_t alphaBits, uint8_t depthBits, uint8_t stencilBits) {
  WindowState.alphaBits = alphaBits;
  WindowState.depthBits = depthBits;
  WindowState.stencilBits = stencilBits;
}
