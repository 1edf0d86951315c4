// Emulated display modes, as plain arithmetic: the sizes a fullscreen mode is granted at where the
// output's own mode never changes (on Wayland, and on X11 with CRS_DISPLAY_MODES=emulated), and
// where the picture of a granted size sits on the output. Nothing here touches a display.
#pragma once

#include <vector>

namespace layer {

struct ModeSize {
  int width, height;
  bool operator==(const ModeSize& other) const {
    return width == other.width && height == other.height;
  }
};

// The sizes an output of outputWidth x outputHeight pixels offers as emulated modes: its own
// first, then every common size that fits within it, the widest first.
std::vector<ModeSize> EmulatedSizes(int outputWidth, int outputHeight);

// Where a picture sits on the output, in the output's pixels from its top-left corner.
struct Placement {
  int x, y, width, height;
  bool operator==(const Placement& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// The picture of width x height scaled to the output with its aspect kept, as large as fits and
// centred: the bars where the aspects differ are the rest of the output.
Placement Letterbox(int width, int height, int outputWidth, int outputHeight);

// The point (x, y) of the output, in the picture's own pixels: a point on a bar goes to the
// picture's nearest edge.
void OutputToPicture(const Placement& placed, int width, int height, int* x, int* y);

}  // namespace layer
