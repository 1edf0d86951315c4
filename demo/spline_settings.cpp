// The creation settings the program entry starts the spline demonstration with.
#include "demo/spline_settings.h"

#include "demo/spline_scene.h"

CreationSettings SplineSettings() {
  CreationSettings settings;
  settings.title = "Catmull-Rom Spline";
  settings.flags = SETTINGS_OPENGL | SETTINGS_ASK_MODE;
  // Only stored here, not called: its OpenGL calls need a current context.
  settings.frameCallback = DrawSplineFrame;
  settings.x = 0;
  settings.y = 0;
  settings.width = 800;
  settings.height = 600;
  settings.bitsPerPixel = 32;
  return settings;
}
