// The program's module and the stock resources: GetModuleHandleA, LoadIconA, LoadCursorA, the
// layer's IsModule, and Windows' MulDiv. Plain C++. The one module is the program's executable,
// which holds the program's resources (resources.cpp); other modules and cursors from resources
// are left out.
#include "core/module.h"

#include <cstdlib>

#include "core/trace.h"

namespace {

// A stock icon or cursor by its number, or an icon of the program's module, as a handle; the
// window system draws the program's own icon and its own cursor, so the handle is a token (the
// icon's resource entry). A cursor of the program's module, a resource it does not hold and a
// handle that is no module give none.
uintptr_t StockToken(const char* call, HINSTANCE instance, LPCSTR name, bool icon) {
  if (!layer::IsModule(instance)) {
    layer::Trace(call, "instance %p is no module", static_cast<void*>(instance));
    return 0;
  }
  if (instance) {
    const void* group = icon ? layer::FindModuleIcon(instance, name) : nullptr;
    if (!group)
      layer::Trace(call, "the program's module holds no such %s", icon ? "icon" : "cursor");
    return reinterpret_cast<uintptr_t>(group);
  }
  if (!IS_INTRESOURCE(name)) {
    layer::Trace(call, "no stock resource \"%s\"", name ? name : "");
    return 0;
  }
  return reinterpret_cast<uintptr_t>(name);
}

}  // namespace

namespace layer {

bool IsModule(HMODULE module) {
  return !module || module == GetModuleHandleA(nullptr);
}

}  // namespace layer

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  // The program's own module; other modules are not provided.
  static char self;
  if (moduleName) return nullptr;
  return reinterpret_cast<HMODULE>(&self);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return reinterpret_cast<HICON>(StockToken("LoadIconA", instance, name, true));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return reinterpret_cast<HCURSOR>(StockToken("LoadCursorA", instance, name, false));
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  // Rounds half away from zero, as Windows does.
  long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude =
      (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
  long long result = negative ? -magnitude : magnitude;
  if (result > 0x7FFFFFFF || result < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<int>(result);
}
