// The X errors of the layer's own GLX requests, caught around them on Xlib, so that a missing or
// broken OpenGL driver is a failure result of the layer call that meets it and not the end of the
// process. Errors of other requests are noted as the layer's own handler notes them.
#include <X11/Xlib.h>

#include <vector>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {

struct GlxErrors::Scope {
  const char* call = "";
  XErrorHandler previous = nullptr;
  Scope* outer = nullptr;
  std::vector<XErrorEvent> errors;
  bool ended = false;
  bool failed = false;
};

namespace {

// Only notes the error: a handler may make no request of the X server.
int KeepError(Display*, XErrorEvent* error) {
  if (GlxErrors::Scope* catching = State().gl.catchingGlx) catching->errors.push_back(*error);
  return 0;
}

}  // namespace

GlxErrors::GlxErrors(const char* call) : scope(new Scope) {
  scope->call = call;
  scope->outer = State().gl.catchingGlx;
  State().gl.catchingGlx = scope.get();
  scope->previous = XSetErrorHandler(KeepError);
}

GlxErrors::~GlxErrors() {
  End(nullptr);
}

bool GlxErrors::End(SDL_Window* native) {
  Scope& s = *scope;
  if (s.ended) return s.failed;
  s.ended = true;
  Display* display = nullptr;
  unsigned long xwindow;
  if (!NativeX11(native, &display, &xwindow) && !s.errors.empty())
    display = s.errors.front().display;
  // An error comes back some time after its request: the round trip brings in every one due.
  if (display) XSync(display, False);
  XSetErrorHandler(s.previous);
  State().gl.catchingGlx = s.outer;
  for (XErrorEvent& error : s.errors) {
    int glx = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(error.display, "GLX", &glx, &firstEvent, &firstError) &&
        error.request_code == glx) {
      s.failed = true;
      char text[160];
      XGetErrorText(error.display, error.error_code, text, sizeof text);
      Trace(s.call, "the X server refused GLX request %d: %s", error.minor_code, text);
    } else {
      // Not a GLX request's: as if nothing had caught it, noted for the next pump.
      NoteXError(error.resourceid, error.error_code, error.request_code, error.minor_code);
    }
  }
  return s.failed;
}

}  // namespace layer
