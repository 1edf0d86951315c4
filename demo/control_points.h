// The demonstration's model: ten 2-D control points in scene units and the index of the one the
// arrow keys move.
#pragma once

struct ControlPoint {
  float x;
  float y;
};

enum { CONTROL_POINT_COUNT = 10 };

extern ControlPoint ControlPointTable[CONTROL_POINT_COUNT];
// 1 at start; only ever 0 to 9.
extern int SelectedPoint;

// Selects point n (0 to 9).
void SelectPoint(int n);
// Adds (dx, dy) to the selected point in single precision; nothing clamps it.
void MoveSelectedPoint(float dx, float dy);
// Test-only: restores the initial table and selection.
void ResetControlPoints();
