// The thread's message queue: posting, peeking, filtering, dispatching and the quit message,
// without any native window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/process/layer.h"
#include "win32.h"

namespace {

// Drives the Win32 message calls directly and compares what comes out with what was posted. The
// tests share the thread's one queue and `received`, so the fixture empties both before each test
// and the queue again afterwards. PlainWindow supplies handles whose procedure is RecordingProc;
// only dispatching reaches that procedure, so peeking alone leaves `received` unchanged.
std::vector<UINT> received;
// The result 42 differs from the 0 expected for an undispatched quit, so the dispatch test can
// tell that its value came from here.
LRESULT CALLBACK RecordingProc(HWND, UINT message, WPARAM, LPARAM) {
  received.push_back(message);
  return 42;
}

// With no window or range filter this also takes a pending WM_QUIT, which a window filter would
// leave behind for the next test.
void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A window record with no native window, enough to address posted messages to.
HWND PlainWindow() {
  auto w = std::make_unique<layer::Window>();
  w->procedure = RecordingProc;
  w->style = WS_CHILD;
  // Ownership of the record moves to the layer; the test keeps only the handle.
  return layer::AddWindow(std::move(w));
}

class MessageQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    Drain();
    received.clear();
  }
  // Runs even when a failed ASSERT has left a test early with messages still queued.
  void TearDown() override { Drain(); }
};

}  // namespace

TEST_F(MessageQueue, PostedMessagesComeInOrderAndBeforeTheQuit) {
  HWND w = PlainWindow();
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  PostMessageA(w, WM_USER + 2, 0, 0);  // posted after the quit request, still delivered first
  MSG msg;
  std::vector<UINT> order;
  // PeekMessageA returns TRUE for WM_QUIT too, so the loop runs on until the queue is empty, and a
  // second quit would show up in `order`.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 7u);
      EXPECT_EQ(msg.hwnd, nullptr);
    }
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
}

TEST_F(MessageQueue, TwoQuitRequestsMakeOneQuitMessageWithTheLastCode) {
  PostQuitMessage(1);
  PostQuitMessage(2);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 2u);
  // The second request replaced code 1 with 2 instead of adding another quit.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, NoRemoveLeavesTheMessageAndTheQuitInPlace) {
  HWND w = PlainWindow();
  PostMessageA(w, WM_USER, 5, 6);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // Overwrites `msg`, so the checks below read the message as removed, after the earlier look left
  // it there.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(msg.lParam, 6);
  PostQuitMessage(0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, FiltersByWindowAndRange) {
  HWND a = PlainWindow();
  HWND b = PlainWindow();
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostMessageA(b, WM_USER + 2, 0, 0);
  PostMessageA(a, WM_USER + 3, 0, 0);
  PostQuitMessage(0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));  // the quit has no window
  // Equal bounds select exactly one message number, so a's later message is taken ahead of its
  // earlier WM_USER + 1.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(MessageQueue, DispatchCallsTheWindowProcedureAndReturnsItsResult) {
  HWND w = PlainWindow();
  PostMessageA(w, WM_USER + 9, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(&msg), 42);
  EXPECT_EQ(received, std::vector<UINT>{WM_USER + 9});
  // The quit message is never dispatched to a procedure.
  MSG quit{};
  quit.message = WM_QUIT;
  EXPECT_EQ(DispatchMessageA(&quit), 0);
  // Still the one entry from the first dispatch.
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(MessageQueue, PostingToADeadWindowFails) {
  HWND w = PlainWindow();
  layer::RemoveWindow(w);
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  MSG msg;
  // The refused post left nothing in the queue.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // A message for no window is a thread message.
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
}

TEST_F(MessageQueue, TranslateNeverChangesTheMessageAndIgnoresNonKeys) {
  MSG msg{};
  msg.message = WM_USER;
  EXPECT_FALSE(TranslateMessage(&msg));
  EXPECT_FALSE(TranslateMessage(nullptr));
  MSG none;
  // Neither call queued a character message.
  EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PM_REMOVE));
}
