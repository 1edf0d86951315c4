/*
 * Computes the expected picture of the spline scene from plain formulas, for comparison with what
 * was drawn. Project and CurveAt are pure arithmetic in double precision. DrawLabelColumn is
 * different: it needs a current context and font lists, draws over the frame, and takes its
 * heights from LabelHeights.
 */
#include "support/scene_expectations.h"

#include <cmath>
#include <cstdio>

namespace testing_support {

const ControlPoint kInitialPoints[CONTROL_POINT_COUNT] = {
    {10, 10}, {30, 50}, {15, 54}, {62, 35}, {63, 11},
    {44, 51}, {10, 41}, {31, 15}, {12, 31}, {13, 13},
};

WindowPoint Project(double sx, double sy, int width, int height) {
  const double pi = std::acos(-1.0);
  const double nearPlane = 1.0, farPlane = 250.0;
  // Scene point (35, 20) lies on the view axis, so at 800x600 it lands at (400, 300). The eye
  // depth is fixed at -100, which gives every point a depth of about 0.994.
  double xe = sx - 35.0, ye = sy - 20.0, ze = -100.0;
  double f = 1.0 / std::tan(45.0 / 2.0 * pi / 180.0);
  double aspect = static_cast<double>(width) / height;
  double xc = f / aspect * xe;
  double yc = f * ye;
  double zc = (farPlane + nearPlane) / (nearPlane - farPlane) * ze +
              2.0 * farPlane * nearPlane / (nearPlane - farPlane);
  double wc = -ze;
  return {(xc / wc + 1.0) / 2.0 * width, (yc / wc + 1.0) / 2.0 * height, (zc / wc + 1.0) / 2.0};
}

// Reads p[s - 1] to p[s + 2], so with ten points s runs from 1 to 7. The curve is at p[s] for t =
// 0 and at p[s + 1] for t = 1.
ControlPoint CurveAt(const ControlPoint* p, int s, double t) {
  auto axis = [&](double a, double b, double c, double d) {
    return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t +
                  (-a + 3 * b - 3 * c + d) * t * t * t);
  };
  return {static_cast<float>(axis(p[s - 1].x, p[s].x, p[s + 1].x, p[s + 2].x)),
          static_cast<float>(axis(p[s - 1].y, p[s].y, p[s + 1].y, p[s + 2].y))};
}

std::vector<float> LabelHeights() {
  std::vector<float> heights(CONTROL_POINT_COUNT);
  float height = 0.95f;
  heights[0] = height;
  // Repeated float subtraction keeps the accumulated rounding, which 0.95 - 0.02 * i would not
  // reproduce.
  for (int i = 1; i <= 8; ++i) heights[i] = (height -= 0.02f);
  heights[9] = 0.77f;
  return heights;
}

std::string LabelText(int index, const ControlPoint& point) {
  char text[64];
  std::snprintf(text, sizeof text, "CP %d : (%.2f, %.2f)", index, point.x, point.y);
  return text;
}

Image DrawLabelColumn(unsigned int listBase, const std::vector<std::string>& texts, int columnWidth,
                      int height) {
  std::vector<float> heights = LabelHeights();
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The colour must come before glRasterPos2f, which latches it for the bitmaps that follow.
  glColor3f(1.0f, 1.0f, 1.0f);
  for (size_t i = 0; i < texts.size() && i < heights.size(); ++i) {
    glRasterPos2f(0.0f, heights[i]);
    // unsigned char keeps codes above 127 from becoming negative list offsets.
    for (unsigned char c : texts[i]) glCallList(listBase + c);
  }
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  return ReadPixels(0, 0, columnWidth, height);
}

}  // namespace testing_support
