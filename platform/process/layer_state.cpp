// The layer's one state record and its one teardown. Plain C++: each backend releases its own
// part through the calls its folder's header names.
#include <tuple>

#include "process/layer.h"

namespace layer {

bool FaceRequest::operator<(const FaceRequest& other) const {
  return std::tie(name, pixelHeight, weight, italic) <
         std::tie(other.name, other.pixelHeight, other.weight, other.italic);
}

LayerState& State() {
  // Never destroyed: handlers that run at exit, and the display-mode endings' signal handlers,
  // may still look at it.
  static LayerState* state = new LayerState;
  return *state;
}

void Shutdown() {
  ReleaseGlContexts();
  ReleaseNativeWindows();
  ReleaseFaces();
  ReleaseMatcher();
  VideoShutdown();
}

}  // namespace layer
