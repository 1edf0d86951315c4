// The program entry: the spline demonstration's settings, then the application's three phases.
#include "app/application.h"
#include "demo/spline_settings.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CreationSettings settings = SplineSettings();

  Application* application = Application::Instance();
  // A failed start leaves no window that could end the loop: shut down at once instead.
  if (application->Initialise(settings)) application->Run();
  application->Shutdown();
  return 0;
}
