// The program entry: the spline demonstration's settings, then the application's three phases.
// The exit status says whether the program started: 0 after a normal end (a run ended by Escape
// or the close button, or Cancel in the dialog), 1 when it could not start; on Windows also 2 for
// a wrong argument (on Linux the layer's main() answers the command line before WinMain).
#ifdef _WIN32
#include <cstdlib>

#include "app/command_line.h"
#endif
#include "app/application.h"
#include "demo/spline_settings.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef _WIN32
  int answered = AnswerCommandLine(__argc, __argv);
  if (answered >= 0) return answered;
#endif
  CreationSettings settings = SplineSettings();

  Application* application = Application::Instance();
  // A failed start leaves no window that could end the loop: shut down at once instead, in the
  // same order, and say so in the exit status, so that a script can tell it from a good run.
  bool started = application->Initialise(settings);
  if (started) application->Run();
  application->Shutdown();
  return started ? 0 : 1;
}
