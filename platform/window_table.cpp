// The layer's tables of windows, window classes and device contexts, and class registration
// (RegisterClassA, UnregisterClassA). Plain C++; native windows are made in sdl_window.cpp.
// Leaves out class extra bytes, menus and the class-long accessors.
#include <cstring>

#include "faults.h"
#include "layer.h"

namespace layer {
namespace {

// Owns every window and class. The finders below hand out plain pointers into it, which stay good
// while the tables grow because each object has its own allocation, and die when the entry is
// removed.
struct Tables {
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<WindowClass>> classes;
  uintptr_t nextWindow = 0x10000;  // handles are never reused
};

Tables& T() {
  static Tables* tables = new Tables;  // lives until the process ends
  return *tables;
}

}  // namespace

// Takes ownership and writes the handle into the window, which must not be null. The first handle
// is 0x10000, the next 0x10004.
HWND AddWindow(std::unique_ptr<Window> window) {
  uintptr_t key = T().nextWindow;
  T().nextWindow += 4;
  HWND handle = reinterpret_cast<HWND>(key);
  window->handle = handle;
  T().windows[key] = std::move(window);
  return handle;
}

// A null handle gives nullptr like a dead one, as no window is stored under key 0.
Window* FindWindow(HWND handle) {
  auto it = T().windows.find(reinterpret_cast<uintptr_t>(handle));
  return it == T().windows.end() ? nullptr : it->second.get();
}

Window* FindWindowByNativeId(unsigned nativeId) {
  // Without this test, 0 would match a window whose own nativeId is 0.
  if (nativeId == 0) return nullptr;
  for (auto& entry : T().windows)
    if (entry.second->nativeId == nativeId) return entry.second.get();
  return nullptr;
}

// Destroys the Window and the device context it holds; an unknown handle changes nothing.
void RemoveWindow(HWND handle) {
  T().windows.erase(reinterpret_cast<uintptr_t>(handle));
}

// Returns a copy, so the caller may remove windows while walking it. Keys only grow and the map is
// sorted, so the oldest window comes first; DeliverCloseRequest relies on this to find the newest.
std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  for (auto& entry : T().windows) all.push_back(entry.second->handle);
  return all;
}

WindowClass* FindClass(const std::string& name, HINSTANCE instance) {
  for (auto& c : T().classes)
    if (strcasecmp(c->name.c_str(), name.c_str()) == 0 && c->instance == instance) return c.get();
  return nullptr;
}

// If several instances registered the name, the earliest registration still in the table wins.
WindowClass* FindClassAnyInstance(const std::string& name) {
  for (auto& c : T().classes)
    if (strcasecmp(c->name.c_str(), name.c_str()) == 0) return c.get();
  return nullptr;
}

DeviceContext* FindDeviceContext(HDC handle) {
  if (!handle) return nullptr;
  for (auto& entry : T().windows)
    if (entry.second->dc && entry.second->dc->handle == handle) return entry.second->dc.get();
  return nullptr;
}

static std::vector<std::unique_ptr<WindowClass>>& Classes() {
  return T().classes;
}

}  // namespace layer

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (faults::ShouldFail(faults::RegisterClassA_)) return 0;
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (IS_INTRESOURCE(wc->lpszClassName)) return 0;  // atoms as names are not provided
  // The same name in another letter case counts as a duplicate; under another instance it doesn't.
  if (layer::FindClass(wc->lpszClassName, wc->hInstance)) return 0;
  auto c = std::make_unique<layer::WindowClass>();
  c->name = wc->lpszClassName;
  c->instance = wc->hInstance;
  c->procedure = wc->lpfnWndProc;
  c->style = wc->style;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  auto& classes = layer::Classes();
  // Added before the atom is computed, so the first class counts itself and gets 0xC001.
  classes.push_back(std::move(c));
  // Atoms of registered classes are in 0xC000..0xFFFF.
  return static_cast<ATOM>(0xC000 + (classes.size() & 0x3FFF));
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  if (faults::ShouldFail(faults::UnregisterClassA_)) return FALSE;
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  auto& classes = layer::Classes();
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (strcasecmp((*it)->name.c_str(), className) == 0 && (*it)->instance == instance) {
      // A class with live windows stays registered, and the caller gets FALSE.
      if ((*it)->liveWindows > 0) return FALSE;
      classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
