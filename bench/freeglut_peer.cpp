// The peer the program is measured against: the same scene drawn by a plain freeglut program, on
// the program's framebuffer (double-buffered RGBA, no depth, stencil or alpha buffer) at 800 x 600:
// the ten control points, the red spline through them, sampled as the program samples it, and
// their coordinates as text, in GLUT's 8 x 13 bitmap font (direct glBitmap calls), at the
// program's places and in the program's order. No layer, SDL, FreeType or fontconfig: only
// freeglut, GLU and the GL library.
//
//   freeglut_peer FRAMES WARM_UP
// pumps its events and draws WARM_UP frames, then FRAMES more, and prints one line:
//   "FRAMES CPU_US PEAK_KB RESIDENT_KB"
// the process's CPU time (every thread's, user and system) over the FRAMES, and VmHWM and VmRSS at
// the end. bench/frame_bench.cpp runs it beside the program (--peer).
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "demo/control_points.h"

namespace {

const int kWidth = 800, kHeight = 600;

struct Sample {
  float x, y;
};

// The program's sampling of segment s (points s-1 .. s+2): t from 0 in steps of 0.1f, 11 samples.
int SampleSegment(int s, Sample samples[], int capacity) {
  const ControlPoint& p0 = ControlPointTable[s - 1];
  const ControlPoint& p1 = ControlPointTable[s];
  const ControlPoint& p2 = ControlPointTable[s + 1];
  const ControlPoint& p3 = ControlPointTable[s + 2];
  int count = 0;
  float t = 0.0f;
  for (;;) {
    double td = t;
    double b0 = (-td * td * td + 2.0 * td * td - td) / 2.0;
    double b1 = (3.0 * td * td * td - 5.0 * td * td + 2.0) / 2.0;
    double b2 = (-3.0 * td * td * td + 4.0 * td * td + td) / 2.0;
    double b3 = (td * td * td - td * td) / 2.0;
    if (count < capacity) {
      samples[count].x = static_cast<float>(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x);
      samples[count].y = static_cast<float>(b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
    }
    ++count;
    double next = static_cast<double>(t) + static_cast<double>(0.1f);
    if (!(next <= 1.1)) break;
    t = static_cast<float>(next);
  }
  return count;
}

void Label(int index, float height) {
  char text[64];
  std::snprintf(text, sizeof text, "CP %i : (%2.2f, %2.2f)", index, ControlPointTable[index].x,
                ControlPointTable[index].y);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
  glColor3f(1.0f, 1.0f, 1.0f);
  glRasterPos2f(0.0f, height);
  glutBitmapString(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>(text));
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void Draw() {
  glClear(GL_COLOR_BUFFER_BIT);
  glLoadIdentity();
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
    Sample samples[16];
    int count = SampleSegment(s, samples, 16);
    for (int i = 0; i < count && i < 16; ++i) {
      glColor3f(1.0f, 0.0f, 0.0f);
      glVertex2f(samples[i].x, samples[i].y);
    }
    glEnd();
    glPushMatrix();
    glLoadIdentity();
    labelHeight -= 0.02f;
    Label(s, labelHeight);
    glPopMatrix();
  }
  glLoadIdentity();
  labelHeight -= 0.02f;
  Label(8, labelHeight);
  glutSwapBuffers();
}

void Reshape(int width, int height) {
  if (height == 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(width) / height, 1.0, 250.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

double CpuMicroseconds() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void Memory(long* peak, long* resident) {
  *peak = *resident = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      std::sscanf(line, "VmHWM: %ld kB", peak);
      std::sscanf(line, "VmRSS: %ld kB", resident);
    }
    std::fclose(status);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 120;
  int warmUp = argc > 2 ? std::atoi(argv[2]) : 0;
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(kWidth, kHeight);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("freeglut peer");
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutDisplayFunc([] {});
  glutReshapeFunc(Reshape);
  // The program's initial state (window/gl_window.cpp).
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  Reshape(kWidth, kHeight);
  double start = 0;
  for (int i = 0; i < warmUp + frames; ++i) {
    if (i == warmUp) start = CpuMicroseconds();
    glutMainLoopEvent();
    Draw();
  }
  double cpu = CpuMicroseconds() - start;
  long peak = 0, resident = 0;
  Memory(&peak, &resident);
  std::printf("%d %.0f %ld %ld\n", frames, cpu, peak, resident);
  return 0;
}
