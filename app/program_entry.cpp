// The program entry: the spline demonstration's settings, then the application's three phases.
#include "app/application.h"
#include "demo/spline_scene.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CreationSettings settings;
  settings.title = "Catmull-Rom Spline";
  settings.flags = SETTINGS_OPENGL | SETTINGS_ASK_MODE;
  settings.frameCallback = DrawSplineFrame;
  settings.x = 0;
  settings.y = 0;
  settings.width = 800;
  settings.height = 600;
  settings.bitsPerPixel = 32;

  Application* application = Application::Instance();
  // A failed start leaves no window that could end the loop: shut down at once instead.
  if (application->Initialise(settings)) application->Run();
  application->Shutdown();
  return 0;
}
