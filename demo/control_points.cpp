// The control points' table as the run starts, and the selection and moves the keys make.
#include "demo/control_points.h"

#include <cassert>

// The initial table, written once for both the start of the run and ResetControlPoints.
#define INITIAL_CONTROL_POINTS                                                          \
  {                                                                                     \
    {10.0f, 10.0f}, {30.0f, 50.0f}, {15.0f, 54.0f}, {62.0f, 35.0f}, {63.0f, 11.0f},     \
        {44.0f, 51.0f}, {10.0f, 41.0f}, {31.0f, 15.0f}, {12.0f, 31.0f}, {13.0f, 13.0f}, \
  }

ControlPoint ControlPointTable[CONTROL_POINT_COUNT] = INITIAL_CONTROL_POINTS;
int SelectedPoint = 1;

void SelectPoint(int n) {
  // The only caller selects by a single digit, so n is always a valid index.
  assert(n >= 0 && n < CONTROL_POINT_COUNT);
  SelectedPoint = n;
}

void MoveSelectedPoint(float dx, float dy) {
  ControlPointTable[SelectedPoint].x += dx;
  ControlPointTable[SelectedPoint].y += dy;
}

void ResetControlPoints() {
  static const ControlPoint initial[CONTROL_POINT_COUNT] = INITIAL_CONTROL_POINTS;
  for (int i = 0; i < CONTROL_POINT_COUNT; ++i) ControlPointTable[i] = initial[i];
  SelectedPoint = 1;
}
