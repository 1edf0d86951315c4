// The layer's tables of windows, window classes and device contexts, the parent walk, and class
// registration (RegisterClassA, UnregisterClassA). Plain C++; native windows are made in
// sdl_window.cpp.
// Leaves out class extra bytes, menus and the class-long accessors.
#include <cstring>

#include "core/faults.h"
#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {}  // namespace

// The handle is a counter value cast to HWND, not a pointer: with nextWindow at 100, this window
// gets 100 and the next 104. The table takes ownership, and the handle is stored in the window
// before the move, as `window` is empty afterwards.
HWND AddWindow(std::unique_ptr<Window> window) {
  uintptr_t key = State().windows.nextWindow;
  State().windows.nextWindow += 4;
  HWND handle = reinterpret_cast<HWND>(key);
  window->handle = handle;
  State().windows.windows[key] = std::move(window);
  return handle;
}

// The pointer is borrowed from the table and dangles once RemoveWindow erases the entry; an
// unknown or removed handle gives null.
Window* FindWindow(HWND handle) {
  auto it = State().windows.windows.find(reinterpret_cast<uintptr_t>(handle));
  return it == State().windows.windows.end() ? nullptr : it->second.get();
}

Window* FindWindowByNativeId(unsigned nativeId) {
  // Zero stands for no native window, so it must not match an entry whose nativeId is 0.
  if (nativeId == 0) return nullptr;
  for (auto& entry : State().windows.windows)
    if (entry.second->nativeId == nativeId) return entry.second.get();
  return nullptr;
}

// Erasing the entry destroys the Window and the device context it owns; an unknown handle changes
// nothing.
void RemoveWindow(HWND handle) {
  State().windows.windows.erase(reinterpret_cast<uintptr_t>(handle));
}

// A snapshot of handles, so a caller may add or remove windows while looping, provided it looks
// each handle up again and checks for null.
std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  for (auto& entry : State().windows.windows) all.push_back(entry.second->handle);
  return all;
}

WindowClass* FindClass(const std::string& name, HINSTANCE instance) {
  for (auto& c : State().windows.classes)
    if (strcasecmp(c->name.c_str(), name.c_str()) == 0 && c->instance == instance) return c.get();
  return nullptr;
}

// With the same name under several instances, the earliest registered class still in the list
// wins.
WindowClass* FindClassAnyInstance(const std::string& name) {
  for (auto& c : State().windows.classes)
    if (strcasecmp(c->name.c_str(), name.c_str()) == 0) return c.get();
  return nullptr;
}

DeviceContext* FindDeviceContext(HDC handle) {
  if (!handle) return nullptr;
  for (auto& entry : State().windows.windows)
    if (entry.second->dc && entry.second->dc->handle == handle) return entry.second->dc.get();
  return nullptr;
}

// A window counts as within itself. The walk follows `parent` whatever the style, unlike TopLevel,
// which climbs only from WS_CHILD windows.
bool IsWithin(HWND inner, HWND outer) {
  for (Window* w = FindWindow(inner); w; w = FindWindow(w->parent))
    if (w->handle == outer) return true;
  return false;
}

Window* TopLevel(Window* w) {
  while (w && (w->style & WS_CHILD)) {
    Window* parent = FindWindow(w->parent);
    // A child whose parent is no longer in the table counts as its own top level.
    if (!parent) break;
    w = parent;
  }
  return w;
}

}  // namespace layer

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (faults::ShouldFail(faults::RegisterClassA_)) return 0;
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    layer::Trace("RegisterClassA", "no class record, class name or window procedure");
    return 0;
  }
  // This must come before FindClass, which would read the small integer as a string address.
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    layer::Trace("RegisterClassA", "a class named by an atom is not provided");
    return 0;
  }
  if (layer::FindClass(wc->lpszClassName, wc->hInstance)) {
    layer::Trace("RegisterClassA", "class \"%s\" is already registered", wc->lpszClassName);
    return 0;
  }
  auto c = std::make_unique<layer::WindowClass>();
  c->name = wc->lpszClassName;
  c->instance = wc->hInstance;
  c->procedure = wc->lpfnWndProc;
  c->style = wc->style;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  auto& classes = layer::State().windows.classes;
  // The atom below uses the size after this push, so the first class gets 0xC001.
  classes.push_back(std::move(c));
  // Atoms of registered classes are in 0xC000..0xFFFF.
  return static_cast<ATOM>(0xC000 + (classes.size() & 0x3FFF));
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (faults::ShouldFail(faults::UnregisterClassA_)) return FALSE;
  if (!className || IS_INTRESOURCE(className)) {
    layer::Trace("UnregisterClassA", "no class name");
    return FALSE;
  }
  auto& classes = layer::State().windows.classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (strcasecmp((*it)->name.c_str(), className) == 0 && (*it)->instance == instance) {
      // The list owns the class and erasing destroys it, so it stays while windows of it live.
      if ((*it)->liveWindows > 0) {
        layer::Trace("UnregisterClassA", "class \"%s\" still has %d window(s)", className,
                     (*it)->liveWindows);
        return FALSE;
      }
      classes.erase(it);
      return TRUE;
    }
  }
  layer::Trace("UnregisterClassA", "no class \"%s\" of that instance", className);
  return FALSE;
}
