// The picture of an emulated display mode (sdl_emulated_modes.cpp) on the output, in OpenGL: the
// program draws its frame at the mode's size in the bottom-left corner of a window that covers the
// output, as it would on a screen of that size; before the swap the layer copies that corner into
// a renderbuffer of its own, clears the back buffer to black and draws the copy back scaled to
// the drawable with its aspect kept, centred. Framebuffers and renderbuffers are names no OpenGL
// 1.1 program uses, so the program's own objects are never touched, and every state set here is
// put back. Without framebuffer objects (before OpenGL 3.0) the frame goes out as drawn.
#include <GL/gl.h>
#include <GL/glext.h>

#include "core/trace.h"
#include "display_modes/emulated_modes.h"
#include "process/layer.h"

namespace layer {
namespace {

// The entries past OpenGL 1.1, found once.
struct FramebufferCalls {
  bool looked = false;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  bool ok() const {
    return genFramebuffers && bindFramebuffer && genRenderbuffers && bindRenderbuffer &&
           renderbufferStorage && framebufferRenderbuffer && checkFramebufferStatus &&
           blitFramebuffer;
  }
};

FramebufferCalls& Calls() {
  static FramebufferCalls calls;
  if (!calls.looked) {
    calls.looked = true;
    auto find = [](const char* name) { return GlProcAddress(name); };
    calls.genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(find("glGenFramebuffers"));
    calls.bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(find("glBindFramebuffer"));
    calls.genRenderbuffers =
        reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(find("glGenRenderbuffers"));
    calls.bindRenderbuffer =
        reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(find("glBindRenderbuffer"));
    calls.renderbufferStorage =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(find("glRenderbufferStorage"));
    calls.framebufferRenderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(find("glFramebufferRenderbuffer"));
    calls.checkFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(find("glCheckFramebufferStatus"));
    calls.blitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(find("glBlitFramebuffer"));
  }
  return calls;
}

// Framebuffer objects are the context's own: OpenGL 3.0 or later (the entries exist in the
// library whatever the context is).
bool ContextHasFramebuffers() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version && version[0] >= '3' && version[0] <= '9' && version[1] == '.';
}

// The OpenGL state the presentation sets, as the program left it.
struct SavedState {
  GLint readFramebuffer = 0, drawFramebuffer = 0, renderbuffer = 0;
  GLint drawBuffer = GL_BACK, readBuffer = GL_BACK;
  GLboolean scissor = GL_FALSE, srgb = GL_FALSE;
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLfloat clearColour[4] = {0, 0, 0, 0};
};

// Reads the state with the window's own framebuffer bound (draw and read buffers are per
// framebuffer: these are its own).
SavedState Save(const FramebufferCalls& gl) {
  SavedState saved;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &saved.readFramebuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved.drawFramebuffer);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &saved.renderbuffer);
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  glGetIntegerv(GL_DRAW_BUFFER, &saved.drawBuffer);
  glGetIntegerv(GL_READ_BUFFER, &saved.readBuffer);
  saved.scissor = glIsEnabled(GL_SCISSOR_TEST);
  saved.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  glGetBooleanv(GL_COLOR_WRITEMASK, saved.colourMask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, saved.clearColour);
  return saved;
}

void Restore(const FramebufferCalls& gl, const SavedState& saved) {
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  glDrawBuffer(static_cast<GLenum>(saved.drawBuffer));
  glReadBuffer(static_cast<GLenum>(saved.readBuffer));
  if (saved.scissor) glEnable(GL_SCISSOR_TEST);
  if (saved.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  glColorMask(saved.colourMask[0], saved.colourMask[1], saved.colourMask[2], saved.colourMask[3]);
  glClearColor(saved.clearColour[0], saved.clearColour[1], saved.clearColour[2],
               saved.clearColour[3]);
  gl.bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved.renderbuffer));
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved.readFramebuffer));
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved.drawFramebuffer));
}

// The context's copy of width x height pixels, made or resized on first need; false when the
// driver cannot make it.
bool PrepareCopy(const FramebufferCalls& gl, GlContext::Emulation* copy, int width, int height) {
  if (copy->framebuffer && copy->width == width && copy->height == height) return true;
  if (!copy->framebuffer) {
    gl.genFramebuffers(1, &copy->framebuffer);
    gl.genRenderbuffers(1, &copy->colour);
  }
  gl.bindRenderbuffer(GL_RENDERBUFFER, copy->colour);
  gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl.bindFramebuffer(GL_FRAMEBUFFER, copy->framebuffer);
  gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy->colour);
  bool complete = gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  copy->width = complete ? width : 0;
  copy->height = complete ? height : 0;
  return complete;
}

}  // namespace

void PresentEmulatedMode(GlContext* context, int width, int height, int outputWidth,
                         int outputHeight) {
  if (!context || context->emulation.unavailable) return;
  const FramebufferCalls& gl = Calls();
  if (!gl.ok() || !ContextHasFramebuffers()) {
    context->emulation.unavailable = true;
    Trace("SwapBuffers", "no framebuffer objects: the emulated mode's picture is not scaled");
    return;
  }
  if (outputWidth <= 0 || outputHeight <= 0) return;
  // The program drew no more than fits the drawable (the output is never smaller than a mode it
  // lists, but the window may not cover it yet).
  int drawnWidth = width < outputWidth ? width : outputWidth;
  int drawnHeight = height < outputHeight ? height : outputHeight;
  Placement placed = Letterbox(width, height, outputWidth, outputHeight);

  SavedState saved = Save(gl);
  if (!PrepareCopy(gl, &context->emulation, width, height)) {
    Restore(gl, saved);
    context->emulation.unavailable = true;
    Trace("SwapBuffers", "the driver cannot make a %d x %d copy: the picture is not scaled", width,
          height);
    return;
  }
  // The frame is in the back buffer of a double-buffered format, whatever buffer the program
  // last drew to.
  const std::vector<PixelFormat>& formats = State().gl.formats;
  int format = context->pixelFormat;
  bool doubleBuffered = format >= 1 && format <= static_cast<int>(formats.size()) &&
                        (formats[format - 1].pfd.dwFlags & PFD_DOUBLEBUFFER);
  GLenum drawn = doubleBuffered ? GL_BACK : GL_FRONT;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  // The program's frame, set aside.
  glReadBuffer(drawn);
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, context->emulation.framebuffer);
  gl.blitFramebuffer(0, 0, drawnWidth, drawnHeight, 0, 0, drawnWidth, drawnHeight,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Black bars, opaque (a compositor would show a transparent bar through), then the picture
  // scaled between them; the alpha stays the bars', so the picture is opaque too.
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(drawn);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, context->emulation.framebuffer);
  int bottom = outputHeight - placed.y - placed.height;  // OpenGL counts rows from the bottom
  gl.blitFramebuffer(0, 0, drawnWidth, drawnHeight, placed.x, bottom,
                     placed.x + placed.width * drawnWidth / width,
                     bottom + placed.height * drawnHeight / height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  Restore(gl, saved);
}

}  // namespace layer
