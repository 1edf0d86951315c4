// The bitmap font, the application's font: text drawn from OpenGL display lists.
#pragma once

#include <string>

#include "app/font.h"
#include "app/printf_format.h"

// A font drawn from OpenGL display lists, one bitmap list per character code, built from a
// system TrueType font.
class BitmapFont : public Font {
 public:
  bool Create(std::string faceName, int height, int kindFlags, int styleFlags) override;
  void Print(float x, float y, const char* format, ...) override
      CRS_PRINTF_FORMAT(4, 5);
  void Destroy() override;

  unsigned int ListBase() const { return listBase; }

 private:
  // First of 256 consecutive display lists; 0 until Create.
  unsigned int listBase = 0;
};
