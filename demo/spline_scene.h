#pragma once

// Draws one frame of the spline demonstration: the control points, the Catmull-Rom curve through
// them and their labels. Returns 0.
int DrawSplineFrame();
