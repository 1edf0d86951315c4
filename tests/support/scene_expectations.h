// What the spline scene must look like, worked out independently of the scene's code: where the
// projection puts a scene point, the Catmull-Rom curve, the labels' heights and texts, and the
// label column drawn glyph by glyph from the font's lists.
#pragma once

#include <string>
#include <vector>

#include "demo/control_points.h"
#include "support/gl_capture.h"

namespace testing_support {

// The control points at start.
extern const ControlPoint kInitialPoints[CONTROL_POINT_COUNT];

struct WindowPoint {
  double x, y, z;  // window coordinates, y up from the bottom row, z the depth in 0..1
};

// Where scene point (sx, sy) lands in a client area of width x height pixels: the scene's
// translation (-35, -20, -100), gluPerspective(45, width / height, 1, 250) and the viewport of the
// whole client area.
WindowPoint Project(double sx, double sy, int width, int height);

// The Catmull-Rom curve of segment s (points s - 1 to s + 2) at t, in its matrix form, in double
// precision.
ControlPoint CurveAt(const ControlPoint* points, int s, double t);

// The label heights, in viewport fractions, indexed by point: 0.95 for point 0, then 0.02 lower
// for each of points 1 to 8 in single precision, and 0.77 for point 9.
std::vector<float> LabelHeights();

// "CP <index> : (<x>, <y>)" with two decimals.
std::string LabelText(int index, const ControlPoint& point);

// The ten labels drawn glyph by glyph from the font lists at listBase (one glCallList per
// character), in white, each from the raster position (0, height of its point) in viewport
// fractions, in a clean frame of the current context; returns the frame's left columnWidth
// pixels over its whole height. The projection and modelview are left as they were.
Image DrawLabelColumn(unsigned int listBase, const std::vector<std::string>& texts, int columnWidth,
                      int height);

}  // namespace testing_support
