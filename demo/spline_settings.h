// The spline demonstration's creation settings.
#pragma once

#include "app/application.h"

// The spline demonstration's creation settings, as the program entry hands them to the
// application: caption "Catmull-Rom Spline", an OpenGL renderer with the display mode asked for,
// DrawSplineFrame as the frame callback, at (0, 0), 800 x 600 at 32 bits per pixel.
CreationSettings SplineSettings();
