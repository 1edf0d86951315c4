// Emulated display modes, as plain arithmetic (emulated_modes.h): the list of sizes an output
// offers and where a granted size's picture sits on it. The sizes are those monitors commonly
// list, so that a program finds the modes it knows from real displays.
#include "display_modes/emulated_modes.h"

namespace layer {
namespace {

const ModeSize kCommonSizes[] = {
    {3840, 2160}, {3200, 1800}, {2880, 1620}, {2560, 1600}, {2560, 1440}, {2048, 1536},
    {1920, 1440}, {1920, 1200}, {1920, 1080}, {1680, 1050}, {1600, 1200}, {1600, 900},
    {1440, 1080}, {1440, 900},  {1400, 1050}, {1366, 768},  {1280, 1024}, {1280, 960},
    {1280, 800},  {1280, 720},  {1152, 864},  {1024, 768},  {800, 600},   {640, 480},
};

int Rounded(long long numerator, long long denominator) {
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

int Clamped(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace

std::vector<ModeSize> EmulatedSizes(int outputWidth, int outputHeight) {
  std::vector<ModeSize> sizes;
  if (outputWidth <= 0 || outputHeight <= 0) return sizes;
  sizes.push_back({outputWidth, outputHeight});
  for (const ModeSize& size : kCommonSizes) {
    if (size.width > outputWidth || size.height > outputHeight) continue;
    if (size.width == outputWidth && size.height == outputHeight) continue;
    sizes.push_back(size);
  }
  return sizes;
}

Placement Letterbox(int width, int height, int outputWidth, int outputHeight) {
  if (width <= 0 || height <= 0) return {0, 0, outputWidth, outputHeight};
  Placement placed{0, 0, outputWidth, outputHeight};
  // Cross-multiplied, so that equal aspects fill the output exactly.
  long long wide = static_cast<long long>(outputWidth) * height;
  long long tall = static_cast<long long>(outputHeight) * width;
  if (wide > tall)  // the output is wider: bars left and right
    placed.width = Rounded(static_cast<long long>(outputHeight) * width, height);
  else if (wide < tall)  // the output is taller: bars above and below
    placed.height = Rounded(static_cast<long long>(outputWidth) * height, width);
  placed.x = (outputWidth - placed.width) / 2;
  placed.y = (outputHeight - placed.height) / 2;
  return placed;
}

void OutputToPicture(const Placement& placed, int width, int height, int* x, int* y) {
  if (placed.width <= 0 || placed.height <= 0) return;
  *x = Clamped(static_cast<int>(static_cast<long long>(*x - placed.x) * width / placed.width), 0,
               width - 1);
  *y = Clamped(static_cast<int>(static_cast<long long>(*y - placed.y) * height / placed.height), 0,
               height - 1);
}

}  // namespace layer
