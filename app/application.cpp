// The application's three phases: Initialise creates the renderer and the font and logs the
// outcome, Run pumps messages and draws frames until the quit message, Shutdown releases in order.
#include "app/application.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "window/window_state.h"

namespace {

Application* instance = nullptr;

Application::RendererFactory rendererFactory = nullptr;
Application::FontFactory fontFactory = nullptr;

}  // namespace

// The program's own components (components.cpp).
Renderer* CreateDefaultRenderer();
Font* CreateDefaultFont();

Application* Application::Instance() {
  if (!instance) instance = new Application;  // never destroyed
  return instance;
}

void Application::ResetInstanceForTesting() {
  // Earlier instances stay reachable: the application object is never destroyed.
  static auto* retired = new std::vector<Application*>;
  if (instance) retired->push_back(instance);
  instance = nullptr;
}

void Application::SetComponentFactories(RendererFactory newRenderer, FontFactory newFont) {
  rendererFactory = newRenderer;
  fontFactory = newFont;
}

Application::Application() {
  logFile = std::make_unique<LogFile>();
  // A log that failed to open stays silent. Where the system has a place of the user's own for it
  // (Windows), a working folder that takes no log sends it there, and its first line says so.
  if (logFile->Open("log.html", LOG_HTML)) return;
  std::string why = logFile->Refusal();
  std::string elsewhere = log_io::ElsewhereForTheLog("log.html");
  if (!elsewhere.empty() && logFile->Open(elsewhere, LOG_HTML))
    logFile->Write(COLOUR_INFO, "Log kept in %s, as the working folder takes no log.html (%s)",
                   elsewhere.c_str(), why.c_str());
}

bool Application::Initialise(CreationSettings settings) {
  frameCallback = settings.frameCallback;
  if (!(settings.flags & SETTINGS_OPENGL)) {
    Log(COLOUR_FAIL, "No renderer chosen");
    return false;
  }
  Log(COLOUR_INFO, "Using OpenGL");
  renderer.reset(rendererFactory ? rendererFactory() : CreateDefaultRenderer());
  font.reset(fontFactory ? fontFactory() : CreateDefaultFont());

  int mode = -1;
  if (settings.flags & SETTINGS_FULLSCREEN)
    mode = MODE_FULLSCREEN;
  else if (settings.flags & SETTINGS_WINDOWED)
    mode = MODE_WINDOWED;
  else if (settings.flags & SETTINGS_ASK_MODE)
    mode = MODE_ASK;

  if (mode != -1) {
    bool fullscreen = mode == MODE_FULLSCREEN;
    if (!renderer->Create(settings.title, settings.x, settings.y, settings.width, settings.height,
                          settings.bitsPerPixel, mode)) {
      Log(COLOUR_FAIL,
          fullscreen ? "Error creating fullscreen OpenGL window" : "Error creating OpenGL window");
      return false;
    }
    // The wording follows the requested flag, not the mode finally obtained.
    Log(COLOUR_OK, fullscreen ? "Fullscreen OpenGL window Created" : "OpenGL window created");
  }

  font->Create("Courier New", 12, FONT_BITMAP, FONT_NORMAL);
  return true;
}

void Application::Run() {
  // Without a window no quit message can ever arrive: there is nothing to drive.
  if (!renderer || !*renderer->DeviceContext()) return;
  for (;;) {
    // The resized flag is never cleared: from the first size message on, every pass re-applies
    // the current client size.
    if (WindowState.resized) renderer->Resize(WindowState.width, WindowState.height);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (msg.message == WM_QUIT) return;
    }
    if (frameCallback) frameCallback();
    renderer->Present();
  }
}

void Application::Shutdown() {
  Log(COLOUR_INFO, "Shutting Down...");
  if (renderer) {
    renderer->Destroy();
    renderer.reset();
  }
  Log(COLOUR_OK, "Window Destroyed");
  Log(COLOUR_INFO, "Shutting Down Log");
  logFile.reset();
}

namespace {

// Formats into the helpers' 512-character buffer; longer text is cut at 511 characters.
struct Text {
  char buffer[512];
  Text(const char* format, va_list values) {
    if (vsnprintf(buffer, sizeof buffer, format ? format : "", values) < 0) buffer[0] = '\0';
  }
};

}  // namespace

void Application::Log(const char* colour, const char* format, ...) {
  if (!logFile) return;
  va_list values;
  va_start(values, format);
  Text text(format, values);
  va_end(values);
  // The finished text is data, never a format: a percent sign in it reaches the file unchanged.
  logFile->Write(colour, "%s", text.buffer);
}

void Application::Print(float x, float y, const char* format, ...) {
  if (!font) return;
  va_list values;
  va_start(values, format);
  Text text(format, values);
  va_end(values);
  font->Print(x, y, "%s", text.buffer);
}
