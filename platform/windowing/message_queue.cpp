// The thread's message queue: PeekMessageA, TranslateMessage, DispatchMessageA, PostMessageA,
// SendMessageA, PostQuitMessage and DefWindowProcA. Plain C++ over the window table; native events
// arrive through layer::PumpEvents. One thread, so there is one queue; GetMessageA, message hooks
// and cross-thread sends are left out.
#include <chrono>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

// The cast keeps the low 32 bits of the milliseconds, so the value wraps after about 49.7 days;
// take differences in unsigned arithmetic. The steady clock does not jump when the system time is
// set.
DWORD Now() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A null window matches every message, and a range of 0 to 0 every number. A given window must
// match exactly: messages of its children do not count.
bool Matches(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

}  // namespace

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  State().queue.posted.push_back(m);
}

void SendOrPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool post) {
  if (post)
    Post(window, message, wParam, lParam);
  else
    SendMessageA(window, message, wParam, lParam);
}

void DiscardMessagesFor(HWND window) {
  auto& posted = State().queue.posted;
  // erase returns the element after the removed one, so the loop steps forward only when it keeps
  // a message.
  for (auto it = posted.begin(); it != posted.end();)
    it = it->hwnd == window ? posted.erase(it) : it + 1;
}

bool TakeMessage(const char* call, MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (!msg) return false;
  // Must come before the search: it lets new native events be found by this same call, and it
  // appends to the queue, which would invalidate an iterator already taken.
  PumpEvents(call);
  auto& q = State().queue;
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, window, first, last)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q.posted.erase(it);
    return true;
  }
  // The quit request becomes WM_QUIT only once nothing posted is left for the caller.
  bool quitInRange = (first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last);
  // A caller that filters by window never gets the quit message. Peeking without PM_REMOVE leaves
  // the request standing for the next call.
  if (q.quitRequested && !window && quitInRange) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(q.quitCode);
    msg->time = Now();
    if (remove & PM_REMOVE) q.quitRequested = false;
    return true;
  }
  return false;
}

}  // namespace layer

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  return layer::TakeMessage("PeekMessageA", msg, window, first, last, remove);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  int character = layer::CharacterForKey(msg->wParam, msg->lParam);
  if (character == 0) return FALSE;
  // The character joins the back of the queue, behind messages already waiting. lParam has to
  // arrive unaltered, since CharacterForKey uses it to find the recorded key press.
  layer::Post(msg->hwnd, WM_CHAR, static_cast<WPARAM>(character), msg->lParam);
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  layer::Window* w = layer::FindWindow(window);
  if (!w || !w->procedure) return 0;
  // The procedure may destroy its own window, so w must not be used after this call.
  return w->procedure(window, message, wParam, lParam);
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd || msg->message == WM_QUIT) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted: the message is queued for the thread, and DispatchMessageA ignores
  // it.
  if (window && !layer::FindWindow(window)) {
    layer::Trace("PostMessageA", "%p is no window", static_cast<void*>(window));
    return FALSE;
  }
  layer::Post(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto& q = layer::State().queue;
  q.quitRequested = true;
  q.quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Sent through the window's own procedure, which can thereby refuse to close.
          SendMessageA(window, WM_CLOSE, 0, 0);
          return 0;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          // Arriving here is the consent that ApplyScreenSaverPolicy looks for after each of its
          // two sends.
          layer::AllowScreenSaver(window);
          return 0;
      }
      return 0;
  }
  return 0;
}
