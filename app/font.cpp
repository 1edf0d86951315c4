// The text colour every font shares.
#include "app/font.h"

// Stores the values unclamped and makes no OpenGL call.
void Font::SetColour(float r, float g, float b) {
  red = r;
  green = g;
  blue = b;
}
