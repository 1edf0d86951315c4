// Native events become window messages, on SDL2: WM_SIZE, WM_CLOSE, WM_KEYDOWN/WM_KEYUP with
// Windows virtual-key codes and lParam bits, WM_MOUSEMOVE, WM_LBUTTONDOWN/UP, WM_SETFOCUS,
// WM_KILLFOCUS and WM_PAINT, posted in the order they happen; the character of a key for
// WM_CHAR; and the screen-saver policy.
//
// The keypad follows Num Lock as X's modifier state in each key event has it (read in
// x11_num_lock.cpp from the window-system event that comes before SDL's key event): on, its keys
// give VK_NUMPAD0..9 and VK_DECIMAL; off, the navigation keys, without the extended-key bit. Left
// out: Shift held with Num Lock on, which on Windows also gives the navigation keys.
//
// Screen saver: when one of the program's windows comes to the front (it gains the keyboard focus,
// or SetForegroundWindow is called), the layer sends its top-level window procedure WM_SYSCOMMAND
// SC_SCREENSAVE and then SC_MONITORPOWER (lParam 2). A command that reaches DefWindowProcA lets the
// saver run; if the procedure swallows either, SDL inhibits the screen saver and power saving until
// no window of the program's is in front. Right and middle buttons, the wheel, WM_MOVE and
// WM_ACTIVATE are left out.
#include <SDL.h>

#include "process/layer.h"

namespace layer {
namespace {

constexpr int kExtended = 0x100;

// Set-1 scan codes (kExtended for the E0 prefix) and virtual keys by USB usage, which is what
// SDL's scancodes are: the physical key, whatever the layout puts on it.
struct KeyEntry {
  SDL_Scancode scancode;
  int virtualKey;
  int scan;
};

const KeyEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0xBD, 0x0C},
    {SDL_SCANCODE_EQUALS, 0xBB, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0xDC, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 0x28},
    {SDL_SCANCODE_GRAVE, 0xC0, 0x29},
    {SDL_SCANCODE_COMMA, 0xBC, 0x33},
    {SDL_SCANCODE_PERIOD, 0xBE, 0x34},
    {SDL_SCANCODE_SLASH, 0xBF, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x56},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 0x3A},
    {SDL_SCANCODE_F11, 0x7A, 0x57},
    {SDL_SCANCODE_F12, 0x7B, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, kExtended | 0x37},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 0x46},
    {SDL_SCANCODE_PAUSE, 0x13, 0x45},
    {SDL_SCANCODE_INSERT, VK_INSERT, kExtended | 0x52},
    {SDL_SCANCODE_HOME, VK_HOME, kExtended | 0x47},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, kExtended | 0x49},
    {SDL_SCANCODE_DELETE, VK_DELETE, kExtended | 0x53},
    {SDL_SCANCODE_END, VK_END, kExtended | 0x4F},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, kExtended | 0x51},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, kExtended | 0x4D},
    {SDL_SCANCODE_LEFT, VK_LEFT, kExtended | 0x4B},
    {SDL_SCANCODE_DOWN, VK_DOWN, kExtended | 0x50},
    {SDL_SCANCODE_UP, VK_UP, kExtended | 0x48},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, kExtended | 0x45},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, kExtended | 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, kExtended | 0x1C},
    // The keypad with Num Lock on (kKeypadNavigation has its keys with it off): never the main
    // keyboard's digits.
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53},
    {SDL_SCANCODE_APPLICATION, 0x5D, kExtended | 0x5D},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38},
    {SDL_SCANCODE_LGUI, 0x5B, kExtended | 0x5B},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, kExtended | 0x1D},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36},
    {SDL_SCANCODE_RALT, VK_MENU, kExtended | 0x38},
    {SDL_SCANCODE_RGUI, 0x5C, kExtended | 0x5C},
};

// The keypad's keys with Num Lock off: the navigation keys, on the keypad's own scan codes.
const KeyEntry kKeypadNavigation[] = {
    {SDL_SCANCODE_KP_0, VK_INSERT, 0x52},      {SDL_SCANCODE_KP_1, VK_END, 0x4F},
    {SDL_SCANCODE_KP_2, VK_DOWN, 0x50},        {SDL_SCANCODE_KP_3, VK_NEXT, 0x51},
    {SDL_SCANCODE_KP_4, VK_LEFT, 0x4B},        {SDL_SCANCODE_KP_5, VK_CLEAR, 0x4C},
    {SDL_SCANCODE_KP_6, VK_RIGHT, 0x4D},       {SDL_SCANCODE_KP_7, VK_HOME, 0x47},
    {SDL_SCANCODE_KP_8, VK_UP, 0x48},          {SDL_SCANCODE_KP_9, VK_PRIOR, 0x49},
    {SDL_SCANCODE_KP_PERIOD, VK_DELETE, 0x53},
};

// Whether Num Lock is on for the key event being translated.
bool NumLockOn(const SDL_Keysym& key) {
  if (State().input.numLock >= 0) return State().input.numLock == 1;
  return (key.mod & KMOD_NUM) != 0;
}

// Scan codes of the letter keys A..Z on their physical positions.
const unsigned char kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The virtual key (0 for none) and scan code of a key.
int KeyCodes(const SDL_Keysym& key, int* scan) {
  SDL_Scancode sc = key.scancode;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    *scan = kLetterScan[sc - SDL_SCANCODE_A];
    // Letters follow the layout (an AZERTY 'A' key gives 'A'); other scripts keep the position.
    if (key.sym >= 'a' && key.sym <= 'z') return static_cast<int>(key.sym - 'a' + 'A');
    return 'A' + (sc - SDL_SCANCODE_A);
  }
  // Main-keyboard digits give their digit whatever the layout puts on the key's shift level.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) {
    *scan = 0x02 + (sc - SDL_SCANCODE_1);
    return '1' + (sc - SDL_SCANCODE_1);
  }
  if (sc == SDL_SCANCODE_0) {
    *scan = 0x0B;
    return '0';
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    *scan = 0x3B + (sc - SDL_SCANCODE_F1);
    return VK_F1 + (sc - SDL_SCANCODE_F1);
  }
  if (!NumLockOn(key)) {
    for (const KeyEntry& entry : kKeypadNavigation) {
      if (entry.scancode == sc) {
        *scan = entry.scan;
        return entry.virtualKey;
      }
    }
  }
  for (const KeyEntry& entry : kKeys) {
    if (entry.scancode == sc) {
      *scan = entry.scan;
      return entry.virtualKey;
    }
  }
  *scan = 0;
  return 0;
}

// Keys go to the focused window when it belongs to the native window that has the keyboard.
HWND KeyTarget(Window* w) {
  HWND focus = GetFocus();
  return IsWithin(focus, w->handle) ? focus : w->handle;
}

void Key(const SDL_KeyboardEvent& e) {
  Window* w = FindWindowByNativeId(e.windowID);
  if (!w) w = TopLevel(FindWindow(GetFocus()));
  if (!w) return;
  int scan = 0;
  int virtualKey = KeyCodes(e.keysym, &scan);
  if (virtualKey == 0) return;
  LPARAM lParam = 1 | ((scan & 0xFF) << 16) | ((scan & kExtended) ? (1 << 24) : 0);
  if (e.type == SDL_KEYDOWN) {
    if (e.repeat) lParam |= 1 << 30;
    Post(KeyTarget(w), WM_KEYDOWN, static_cast<WPARAM>(virtualKey), lParam);
    auto& recent = State().input.recentKeys;
    recent.push_back({static_cast<WPARAM>(virtualKey), lParam, 0});
    if (recent.size() > 16) recent.pop_front();
  } else {
    lParam |= (1 << 30) | (static_cast<LPARAM>(1) << 31);
    Post(KeyTarget(w), WM_KEYUP, static_cast<WPARAM>(virtualKey), static_cast<LPARAM>(lParam));
  }
}

WPARAM MouseKeys(Uint32 buttons) {
  WPARAM keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= 0x0001;
  if (buttons & SDL_BUTTON_RMASK) keys |= 0x0002;
  SDL_Keymod mods = SDL_GetModState();
  if (mods & KMOD_SHIFT) keys |= 0x0004;
  if (mods & KMOD_CTRL) keys |= 0x0008;
  if (buttons & SDL_BUTTON_MMASK) keys |= 0x0010;
  return keys;
}

void WindowEvent(const SDL_WindowEvent& e, const char* call) {
  Window* w = FindWindowByNativeId(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      // A window is exposed once it is viewable: a focus asked for before is given now.
      GiveFocusOnceViewable(w);
      Post(w->handle, WM_PAINT, 0, 0);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      ReportSize(call, w, false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      ReportSize(call, w, false, true);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      Post(w->handle, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
      w->focusPending = false;
      if (!IsWithin(GetFocus(), w->handle)) TakeFocus(w->handle, true);
      ApplyScreenSaverPolicy(w);
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      if (IsWithin(GetFocus(), w->handle)) TakeFocus(nullptr, true);
      LetScreenSaverRun();  // none of the program's windows is in front any more
      break;
    }
  }
}

void Translate(const SDL_Event& e, const char* call) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      WindowEvent(e.window, call);
      break;
    case SDL_SYSWMEVENT:
      NoteNativeEvent(e.syswm.msg, call);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      Key(e.key);
      break;
    case SDL_QUIT:
      // SDL's one word that the Wayland connection failed (it also says it as the last window
      // closes, which the window's own WM_CLOSE covers).
      EndIfWaylandLost();
      break;
    case SDL_TEXTINPUT: {
      auto& recent = State().input.recentKeys;
      if (!recent.empty() && recent.back().character == 0 && e.text.text[0])
        recent.back().character = AnsiFromUtf8(e.text.text);
      break;
    }
    case SDL_MOUSEMOTION: {
      Window* w = FindWindowByNativeId(e.motion.windowID);
      if (!w) break;
      int x = e.motion.x, y = e.motion.y;
      ToEmulatedClient(w, &x, &y);
      Post(w->handle, WM_MOUSEMOVE, MouseKeys(e.motion.state), MAKELPARAM(x, y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* w = FindWindowByNativeId(e.button.windowID);
      if (!w || e.button.button != SDL_BUTTON_LEFT) break;
      // SDL's mouse state is already past this event; the left button's state is the event's.
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      Uint32 buttons = SDL_GetMouseState(nullptr, nullptr) & ~SDL_BUTTON_LMASK;
      int x = e.button.x, y = e.button.y;
      ToEmulatedClient(w, &x, &y);
      Post(w->handle, down ? WM_LBUTTONDOWN : WM_LBUTTONUP,
           MouseKeys(down ? buttons | SDL_BUTTON_LMASK : buttons), MAKELPARAM(x, y));
      break;
    }
  }
}

}  // namespace

void PumpEvents(const char* call) {
  DeliverCloseRequest();  // a signal's (process/close_request.cpp)
  // Before the first window there is nothing to poll, and polling would start SDL's video.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) Translate(e, call);
  ActOnXErrors(call);
  DisplayModePump(call);
}

int CharacterForKey(WPARAM virtualKey, LPARAM lParam) {
  auto& recent = State().input.recentKeys;
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->virtualKey == virtualKey && it->lParam == lParam && it->character) {
      int character = it->character;
      recent.erase(std::next(it).base());
      return character;
    }
  }
  SDL_Keymod mods = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetModState() : KMOD_NONE;
  bool shift = (mods & KMOD_SHIFT) != 0;
  bool caps = (mods & KMOD_CAPS) != 0;
  int vk = static_cast<int>(virtualKey);
  switch (vk) {
    case VK_RETURN:
      return '\r';
    case VK_TAB:
      return '\t';
    case VK_BACK:
      return '\b';
    case VK_ESCAPE:
      return 0x1B;
    case VK_SPACE:
      return ' ';
  }
  if (vk >= 'A' && vk <= 'Z') {
    if (mods & KMOD_CTRL) return vk - 'A' + 1;
    return shift != caps ? vk : vk - 'A' + 'a';
  }
  if (vk >= '0' && vk <= '9' && !shift && !(mods & KMOD_CTRL)) return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9 && (mods & KMOD_NUM)) return '0' + vk - VK_NUMPAD0;
  return 0;
}

void AllowScreenSaver(HWND window) {
  Window* w = TopLevel(FindWindow(window));
  if (!w) return;
  w->saverAllowed = true;
  // Outside the layer's own question the command really asks for the saver: let it run.
  if (!State().input.askingPolicy && SDL_WasInit(SDL_INIT_VIDEO)) LetScreenSaverRun();
}

void ApplyScreenSaverPolicy(Window* window) {
  Window* w = TopLevel(window);
  if (!w || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  HWND handle = w->handle;
  State().input.askingPolicy = true;
  w->saverAllowed = false;
  SendMessageA(handle, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  bool saver = FindWindow(handle) && w->saverAllowed;
  if (FindWindow(handle)) w->saverAllowed = false;
  SendMessageA(handle, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  bool power = FindWindow(handle) && w->saverAllowed;
  State().input.askingPolicy = false;
  if (!FindWindow(handle)) return;
  if (saver && power)
    LetScreenSaverRun();
  else
    KeepScreenSaverOff();
}

void KeepScreenSaverOff() {
  // SDL keeps the saver off on Wayland with an idle inhibitor on each of the program's surfaces;
  // sway 1.7 crashes on one for a window it has not mapped yet (shown, but without its first
  // picture), so there the saver goes off once every shown window has had its first picture.
  if (CurrentBackend() == Backend::kWayland) {
    for (HWND handle : AllWindows()) {
      Window* w = FindWindow(handle);
      if (w && w->native && w->visible && !w->presented) {
        State().input.saverOffPending = true;
        return;
      }
    }
  }
  State().input.saverOffPending = false;
  SDL_DisableScreenSaver();
}

void LetScreenSaverRun() {
  State().input.saverOffPending = false;
  SDL_EnableScreenSaver();
}

void NotePresented(Window* window) {
  if (!window || window->presented) return;
  window->presented = true;
  if (State().input.saverOffPending) KeepScreenSaverOff();
}

}  // namespace layer
