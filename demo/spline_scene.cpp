// One frame of the spline demonstration: the ten points, the Catmull-Rom curve through them
// sampled segment by segment, and every point's coordinates as a label.
#include "demo/spline_scene.h"

#include <GL/gl.h>

#include "app/application.h"

namespace {

// Room for the samples of one segment; the sampling rule gives 11.
enum { SEGMENT_SAMPLE_CAPACITY = 16 };

void Label(int index, float height) {
  const ControlPoint& point = ControlPointTable[index];
  Application::Instance()->Print(0.0f, height, "CP %i : (%2.2f, %2.2f)", index, point.x, point.y);
}

}  // namespace

int SampleSegment(const ControlPoint points[CONTROL_POINT_COUNT], int s, SplineSample samples[],
                  int capacity) {
  const ControlPoint& p0 = points[s - 1];
  const ControlPoint& p1 = points[s];
  const ControlPoint& p2 = points[s + 1];
  const ControlPoint& p3 = points[s + 2];
  int count = 0;
  float t = 0.0f;
  for (;;) {
    // The basis is worked out in double precision from the single-precision parameter.
    double td = t;
    double b0 = (-td * td * td + 2.0 * td * td - td) / 2.0;
    double b1 = (3.0 * td * td * td - 5.0 * td * td + 2.0) / 2.0;
    double b2 = (-3.0 * td * td * td + 4.0 * td * td + td) / 2.0;
    double b3 = (td * td * td - td * td) / 2.0;
    if (count < capacity) {
      samples[count].t = t;
      samples[count].x = static_cast<float>(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x);
      samples[count].y = static_cast<float>(b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
    }
    ++count;
    // The sum of the single-precision step is compared before it is rounded back into single
    // precision: after ten steps t is a little above 1.0 and the next sum a little above 1.1, so
    // the segment gets exactly 11 samples and ends at t close to 1.
    double next = static_cast<double>(t) + static_cast<double>(0.1f);
    if (!(next <= 1.1)) break;
    t = static_cast<float>(next);
  }
  return count;
}

int DrawSplineFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();

  // Single precision on purpose: the heights are the values reached by repeated subtraction.
  float labelHeight = 0.95f;
  Label(0, labelHeight);
  Label(9, 0.77f);

  glTranslatef(-35.0f, -20.0f, -100.0f);

  glPointSize(4.0f);
  glBegin(GL_POINTS);
  glColor3f(1.0f, 1.0f, 1.0f);
  for (int i = 0; i < CONTROL_POINT_COUNT; ++i)
    glVertex2f(ControlPointTable[i].x, ControlPointTable[i].y);
  glEnd();

  for (int s = 1; s <= 7; ++s) {
    glBegin(GL_LINE_STRIP);
    SplineSample samples[SEGMENT_SAMPLE_CAPACITY];
    int count = SampleSegment(ControlPointTable, s, samples, SEGMENT_SAMPLE_CAPACITY);
    for (int i = 0; i < count && i < SEGMENT_SAMPLE_CAPACITY; ++i) {
      glColor3f(1.0f, 0.0f, 0.0f);
      glVertex2f(samples[i].x, samples[i].y);
    }
    glEnd();

    // Labels are placed in viewport fractions, so the scene's translation is set aside for them.
    glPushMatrix();
    glLoadIdentity();
    labelHeight -= 0.02f;
    Label(s, labelHeight);
    glPopMatrix();
  }

  glLoadIdentity();
  labelHeight -= 0.02f;
  Label(8, labelHeight);
  return 0;
}
