// The program's module and the stock resources: GetModuleHandleA, LoadIconA, LoadCursorA, and
// the platform's MulDiv. Plain C++. Other modules, icons and cursors from resources are left out.
#include <cstdlib>

#include "core/layer.h"

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  // The program's own module; other modules are not provided.
  static char self;
  if (moduleName) return nullptr;
  return reinterpret_cast<HMODULE>(&self);
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
  // Stock icons only; the window system draws its own icon, so the handle is a token.
  if (!IS_INTRESOURCE(name)) return nullptr;
  return reinterpret_cast<HICON>(reinterpret_cast<uintptr_t>(name));
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name));
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as the platform does.
  long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude =
      (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
  long long result = negative ? -magnitude : magnitude;
  if (result > 0x7FFFFFFF || result < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<int>(result);
}
