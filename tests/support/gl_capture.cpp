/*
 * Gives the tests a running application and two ways to see what it draws. CaptureFeedback turns a
 * draw call into a list of primitives in window coordinates, which LineStrips can join into
 * curves, while ReadPixels copies real pixels into an Image for cropping and comparison. Both need
 * a current GL context, so a RunningApplication has to exist first. Its Pump carries window
 * messages to the procedure and recorded sizes to the renderer.
 */
#include "support/gl_capture.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "demo/spline_settings.h"
#include "text/bitmap_font.h"
#include "window/window_state.h"

namespace testing_support {

std::vector<FeedbackItem> CaptureFeedback(const std::function<void()>& draw) {
  std::vector<GLfloat> buffer(1 << 18);
  // The buffer has to be set before feedback mode is entered. GL_3D_COLOR stores seven floats per
  // vertex: x, y, z and four colour components.
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  // Leaving feedback mode returns the number of floats written, or a negative number if they did
  // not fit.
  GLint count = glRenderMode(GL_RENDER);
  std::vector<FeedbackItem> items;
  if (count < 0) {
    ADD_FAILURE() << "feedback buffer overflowed";
    return items;
  }
  auto vertex = [&](GLint& i) {
    FeedbackVertex v;
    v.x = buffer[i++];
    v.y = buffer[i++];
    v.z = buffer[i++];
    v.r = buffer[i++];
    v.g = buffer[i++];
    v.b = buffer[i++];
    v.a = buffer[i++];
    return v;
  };
  // The records differ in length, so each branch settles how far i moves. A point takes eight
  // floats, its token and one vertex; a line takes fifteen.
  for (GLint i = 0; i < count;) {
    FeedbackItem item;
    item.token = static_cast<GLenum>(buffer[i++]);
    int vertices = 0;
    switch (item.token) {
      case GL_POINT_TOKEN:
      case GL_BITMAP_TOKEN:
      case GL_DRAW_PIXEL_TOKEN:
      case GL_COPY_PIXEL_TOKEN:
        vertices = 1;
        break;
      case GL_LINE_TOKEN:
      case GL_LINE_RESET_TOKEN:
        vertices = 2;
        break;
      case GL_POLYGON_TOKEN:
        // A polygon stores its vertex count right after the token.
        vertices = static_cast<int>(buffer[i++]);
        break;
      case GL_PASS_THROUGH_TOKEN:
        ++i;
        break;
      default:
        ADD_FAILURE() << "unknown feedback token " << item.token;
        return items;
    }
    for (int k = 0; k < vertices; ++k) item.vertices.push_back(vertex(i));
    items.push_back(item);
  }
  return items;
}

std::vector<std::vector<FeedbackVertex>> LineStrips(const std::vector<FeedbackItem>& items) {
  std::vector<std::vector<FeedbackVertex>> strips;
  bool inStrip = false;
  for (const FeedbackItem& item : items) {
    bool line = item.token == GL_LINE_TOKEN || item.token == GL_LINE_RESET_TOKEN;
    // A strip opens with both ends of its first line, and each further line adds only its end, so
    // ten lines give eleven vertices.
    if (line && (item.token == GL_LINE_RESET_TOKEN || !inStrip))
      strips.push_back({item.vertices[0], item.vertices[1]});
    else if (line)
      strips.back().push_back(item.vertices[1]);
    inStrip = line;
  }
  return strips;
}

Image Image::Crop(int x, int y, int w, int h) const {
  Image part;
  // Out of range gives an empty image, which matches no real one.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return part;
  part.width = w;
  part.height = h;
  part.rgb.resize(size_t(w) * h * 3);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      for (int c = 0; c < 3; ++c)
        part.rgb[(size_t(row) * w + col) * 3 + c] = At(x + col, y + row)[c];
  return part;
}

std::string Image::Picture() const {
  std::string text;
  // Row 0 is the bottom row in GL, so the rows are written from the top down.
  for (int row = height - 1; row >= 0; --row) {
    for (int col = 0; col < width; ++col) text += Lit(col, row) ? '#' : '.';
    text += '\n';
  }
  return text;
}

Image ReadPixels(int x, int y, int w, int h) {
  Image image;
  image.width = w;
  image.height = h;
  image.rgb.resize(size_t(w) * h * 3);
  // The default alignment pads rows to four bytes: a row 199 pixels wide would take 600 bytes
  // instead of 597 and overrun the tightly sized buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, image.rgb.data());
  return image;
}

RunningApplication::RunningApplication(int width, int height) {
  // The application is a single shared instance, so what an earlier test left is dropped before
  // initialising again.
  Application::ResetInstanceForTesting();
  CreationSettings settings = SplineSettings();
  settings.flags = SETTINGS_OPENGL | SETTINGS_WINDOWED;
  // The tests call the frame themselves.
  settings.frameCallback = nullptr;
  settings.width = width;
  settings.height = height;
  ok_ = Application::Instance()->Initialise(settings);
  if (ok_) Pump();
}

RunningApplication::~RunningApplication() {
  Application::Instance()->Shutdown();
}

void RunningApplication::Pump() {
  Renderer* renderer = Application::Instance()->GetRenderer();
  // A size may already be recorded by a message sent directly, outside the queue. The check is
  // repeated after the loop for sizes that arrive during dispatch.
  if (renderer && WindowState.resized) renderer->Resize(WindowState.width, WindowState.height);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (renderer && WindowState.resized) renderer->Resize(WindowState.width, WindowState.height);
}

BitmapFont* RunningApplication::font() const {
  // Gives null when the font is absent or of another type, so callers must check it.
  return dynamic_cast<BitmapFont*>(Application::Instance()->GetFont());
}

int RunningApplication::clientWidth() const {
  RECT rect = {};
  GetClientRect(WindowState.window, &rect);
  return rect.right - rect.left;
}

int RunningApplication::clientHeight() const {
  RECT rect = {};
  GetClientRect(WindowState.window, &rect);
  return rect.bottom - rect.top;
}

}  // namespace testing_support
