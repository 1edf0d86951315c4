// The dialog at the desktop's scale: the lengths the dialog manager's look is drawn with at 96 dots
// per inch, and its pictures, brought to the desktop's dots per inch. The dialog units need
// nothing of this: they follow the font, opened at the desktop's size (freetype_dialog_font.cpp).
// Plain C++.
#include <algorithm>

#include "dialogs/dialog.h"

namespace layer {
namespace dialog {

int Scaled(int length, int dpi) {
  return MulDiv(length, dpi, kDefaultDpi);
}

// Each pixel of the scaled picture is the average of the pixels it covers, weighted by how much of
// each it covers (a box filter). At a whole scale every pixel covers one, so the picture is the
// original with each pixel made a square, as crisp as it was; between (150 %) only the pixels on
// an edge between two colours mix them, one pixel wide, so the banner's letters keep their
// strokes even instead of coming out one and two pixels wide by turns.
void ScalePicture(int width, int height, const std::vector<uint32_t>& pixels, int dpi,
                  int* scaledWidth, int* scaledHeight, std::vector<uint32_t>* scaled) {
  int sw = Scaled(width, dpi), sh = Scaled(height, dpi);
  if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0 ||
      pixels.size() != static_cast<size_t>(width) * height) {
    *scaledWidth = *scaledHeight = 0;
    scaled->clear();
    return;
  }
  // In units of 1 / (sw * width) of the picture's width: source column i spans
  // [i * sw, (i + 1) * sw), scaled column x spans [x * width, (x + 1) * width). Likewise rows.
  struct Span {
    int first, last;  // the source pixels a scaled pixel covers
  };
  auto spans = [](int from, int to) {
    std::vector<Span> out(static_cast<size_t>(to));
    for (int x = 0; x < to; ++x) {
      long long start = static_cast<long long>(x) * from, end = start + from;
      out[x].first = static_cast<int>(start / to);
      out[x].last = static_cast<int>((end - 1) / to);
    }
    return out;
  };
  auto overlap = [](int i, int x, int from, int to) {
    long long a =
        std::max<long long>(static_cast<long long>(i) * to, static_cast<long long>(x) * from);
    long long b = std::min<long long>(static_cast<long long>(i + 1) * to,
                                      static_cast<long long>(x + 1) * from);
    return b > a ? b - a : 0;
  };
  std::vector<Span> columns = spans(width, sw), rows = spans(height, sh);
  scaled->assign(static_cast<size_t>(sw) * sh, 0);
  const long long total = static_cast<long long>(width) * height;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      long long sum[4] = {0, 0, 0, 0};
      for (int j = rows[y].first; j <= rows[y].last; ++j) {
        long long wy = overlap(j, y, height, sh);
        for (int i = columns[x].first; i <= columns[x].last; ++i) {
          long long weight = wy * overlap(i, x, width, sw);
          uint32_t p = pixels[static_cast<size_t>(j) * width + i];
          for (int c = 0; c < 4; ++c) sum[c] += weight * ((p >> (8 * c)) & 0xFF);
        }
      }
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c)
        out |= static_cast<uint32_t>((sum[c] + total / 2) / total) << (8 * c);
      (*scaled)[static_cast<size_t>(y) * sw + x] = out;
    }
  *scaledWidth = sw;
  *scaledHeight = sh;
}

}  // namespace dialog
}  // namespace layer
