// Window classes: RegisterClassA and UnregisterClassA, each class registered per instance and
// kept while a window of it exists. Without any native window.
#include <gtest/gtest.h>

#include "platform/process/layer.h"
#include "win32.h"

namespace {

LRESULT CALLBACK AnyProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

}  // namespace

TEST(WindowClasses, RegisterTwiceFailsAndUnregisterOfAMissingClassFails) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = AnyProc;
  wc.hInstance = self;
  wc.lpszClassName = "TestClass";
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_TRUE(UnregisterClassA("TestClass", self));
  EXPECT_FALSE(UnregisterClassA("TestClass", self));
  EXPECT_FALSE(UnregisterClassA("NeverRegistered", self));
  // A class is registered per instance: another instance's name does not match.
  EXPECT_NE(RegisterClassA(&wc), 0);
  EXPECT_FALSE(UnregisterClassA("TestClass", nullptr));
  EXPECT_TRUE(UnregisterClassA("TestClass", self));
  // No procedure, no class.
  wc.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassA(&wc), 0);
}

TEST(WindowClasses, UnregisterFailsWhileAWindowOfTheClassExists) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = AnyProc;
  wc.hInstance = self;
  wc.lpszClassName = "BusyClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  layer::FindClass("BusyClass", self)->liveWindows = 1;
  EXPECT_FALSE(UnregisterClassA("BusyClass", self));
  layer::FindClass("BusyClass", self)->liveWindows = 0;
  EXPECT_TRUE(UnregisterClassA("BusyClass", self));
}
