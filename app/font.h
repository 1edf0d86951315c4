// The font interface the application prints text through (text/bitmap_font.h is the one font),
// and its kinds and styles.
#pragma once

#include <string>

#include "app/printf_format.h"

// Font kinds and styles for Font::Create.
enum { FONT_BITMAP = 1 };
enum { FONT_NORMAL = 1, FONT_BOLD = 2, FONT_ITALIC = 4, FONT_UNDERLINE = 8, FONT_STRIKEOUT = 16 };

// A font draws formatted text into the current frame. Operations are in slot order. Formats are
// printf formats; the callee formats them at once and keeps nothing of them.
class Font {
 public:
  virtual bool Create(std::string faceName, int height, int kindFlags, int styleFlags) = 0;
  // Draws one line at (x, y) in fractions of the viewport, (0, 0) bottom-left.
  virtual void Print(float x, float y, const char* format, ...)
      CRS_PRINTF_FORMAT(4, 5) = 0;
  virtual void Destroy() = 0;
  virtual void SetColour(float r, float g, float b);

  virtual ~Font() = default;

  // The text colour, white until SetColour.
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;
};
