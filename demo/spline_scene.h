// The spline demonstration's frame callback and the curve sampling it draws with.
#pragma once

#include "demo/control_points.h"

// Draws one frame of the spline demonstration: the control points, the Catmull-Rom curve through
// them and their labels. Returns 0.
int DrawSplineFrame();

// One sample of a curve segment: the parameter and the curve's point there.
struct SplineSample {
  float t;
  float x;
  float y;
};

// Samples curve segment s (1 to 7) of the ten points: from points[s] at t = 0 to points[s + 1]
// at t = 1, shaped by points[s - 1] and points[s + 2]. Writes at most capacity samples and
// returns how many the sampling rule gives (11).
int SampleSegment(const ControlPoint points[CONTROL_POINT_COUNT], int s, SplineSample samples[],
                  int capacity);
