// Windows-1252, the ANSI code page of the program's text: its one table, and conversions to and
// from Unicode and UTF-8 for captions, typed characters and glyph lookup. Plain C++.
#include "process/layer.h"

namespace layer {
namespace {

// Codes 0x80-0x9F; 0 marks the five undefined codes. The rest of the page is Latin-1.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

uint32_t AnsiToUnicode(unsigned code) {
  if (code >= 0x80 && code <= 0x9F) return kHigh[code - 0x80];
  if (code > 0xFF) return 0;
  return code;
}

int UnicodeToAnsi(uint32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
    return static_cast<int>(character);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == character) return 0x80 + i;
  return '?';
}

std::string Utf8FromAnsi(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
    unsigned code = AnsiToUnicode(*p);
    if (code == 0) code = '?';
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

int AnsiFromUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  unsigned code = p[0];
  if (code < 0x80) return static_cast<int>(code);
  if ((code & 0xE0) == 0xC0 && p[1])
    code = ((code & 0x1F) << 6) | (p[1] & 0x3F);
  else if ((code & 0xF0) == 0xE0 && p[1] && p[2])
    code = ((code & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  else
    return '?';
  // A UTF-8 control code 0x80-0x9F is no character of the code page.
  if (code < 0xA0) return '?';
  return UnicodeToAnsi(code);
}

}  // namespace layer
