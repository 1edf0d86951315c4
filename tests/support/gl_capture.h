// Seeing what OpenGL drew: feedback-mode capture of the primitives a drawing produces, pixels read
// back from the frame buffer, and the program's application with its real window for a test.
#pragma once

#include <GL/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class BitmapFont;

namespace testing_support {

// A vertex as feedback mode reports it with GL_3D_COLOR: window coordinates and RGBA colour.
struct FeedbackVertex {
  float x, y, z;
  float r, g, b, a;
};

// One primitive: GL_POINT_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POLYGON_TOKEN,
// GL_BITMAP_TOKEN (a glBitmap at the raster position), GL_DRAW_PIXEL_TOKEN or GL_COPY_PIXEL_TOKEN.
struct FeedbackItem {
  GLenum token;
  std::vector<FeedbackVertex> vertices;
};

// Runs draw() in feedback mode (nothing reaches the frame buffer) and returns its primitives in
// the order it produced them. Fails the test if the buffer overflowed.
std::vector<FeedbackItem> CaptureFeedback(const std::function<void()>& draw);

// Line strips rebuilt from runs of line items: one entry per strip with all its vertices. Mesa
// reports GL_LINE_RESET_TOKEN only where line stippling restarts, so a strip starts at a reset
// or after anything that is not a line.
std::vector<std::vector<FeedbackVertex>> LineStrips(const std::vector<FeedbackItem>& items);

// RGB pixels, rows bottom-up as OpenGL reads them.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
  bool Lit(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] | p[1] | p[2];
  }
  // The rectangle [x, x + w) x [y, y + h) as a new image; empty when it is not all inside.
  Image Crop(int x, int y, int w, int h) const;
  bool operator==(const Image& other) const {
    return width == other.width && height == other.height && rgb == other.rgb;
  }
  // The image as rows of '.' and '#' (top row first), for failure messages.
  std::string Picture() const;
};

// Reads [x, x + w) x [y, y + h) of the current read buffer (the back buffer of a double-buffered
// window before the swap).
Image ReadPixels(int x, int y, int w, int h);

// The program's application in a fresh working directory, initialised with a real window made by
// its own renderer (windowed, at the requested size) and its bitmap font; shut down at the end.
class RunningApplication {
 public:
  explicit RunningApplication(int width = 800, int height = 600);
  ~RunningApplication();
  RunningApplication(const RunningApplication&) = delete;
  RunningApplication& operator=(const RunningApplication&) = delete;

  bool ok() const { return ok_; }
  // One pass of the main loop without the frame: applies the recorded client size, then
  // dispatches every queued message.
  void Pump();
  BitmapFont* font() const;
  // The client size as the window reports it.
  int clientWidth() const;
  int clientHeight() const;

 private:
  TempWorkingDirectory directory_;
  bool ok_ = false;
};

}  // namespace testing_support
