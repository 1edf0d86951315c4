// Which of the display's modes ChangeDisplaySettingsA grants when the display lists a resolution
// at more than one depth: the mode at the depth asked for, else the first listed. One X screen
// has one depth, so the mode list SDL reports is the test's own here (SDL_GetNumDisplayModes and
// SDL_GetDisplayMode wrapped by the linker); everything else is the real display's.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
// clang-format on

#include <cstring>
#include <vector>

#include "platform/process/layer.h"
#include "platform/win32.h"

namespace {

// The list the layer is to see; empty: SDL's own.
std::vector<Uint32> listed;  // formats of 800 x 600 modes at 60 Hz, in order

}  // namespace

extern "C" {
int __real_SDL_GetNumDisplayModes(int display);
int __real_SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode);

int __wrap_SDL_GetNumDisplayModes(int display) {
  if (listed.empty()) return __real_SDL_GetNumDisplayModes(display);
  return static_cast<int>(listed.size());
}

int __wrap_SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode) {
  if (listed.empty()) return __real_SDL_GetDisplayMode(display, index, mode);
  if (index < 0 || index >= static_cast<int>(listed.size())) return -1;
  if (__real_SDL_GetDisplayMode(display, 0, mode) != 0) return -1;  // a real driverdata
  mode->format = listed[static_cast<size_t>(index)];
  mode->w = 800;
  mode->h = 600;
  mode->refresh_rate = 60;
  return 0;
}
}

namespace {

struct Case {
  const char* name;
  std::vector<Uint32> modes;
  int asked;
  Uint32 granted;
};

TEST(DisplayModeList, AResolutionAtTwoDepthsIsGrantedAtTheDepthAskedFor) {
  const Uint32 k16 = SDL_PIXELFORMAT_RGB565, k32 = SDL_PIXELFORMAT_RGB888;
  const Case cases[] = {
      {"16 asked, listed after 32", {k32, k16}, 16, k16},
      {"32 asked, listed after 16", {k16, k32}, 32, k32},
      {"16 asked, listed first", {k16, k32}, 16, k16},
      {"32 asked, only 16 listed: offered at 32 all the same", {k16}, 32, k16},
      {"16 asked, only 32 listed: offered at 16 all the same", {k32}, 16, k32},
  };
  ASSERT_TRUE(layer::VideoReady("ChangeDisplaySettingsA"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listed = c.modes;
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    mode.dmBitsPerPel = static_cast<DWORD>(c.asked);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    const auto& grant = layer::State().displayModes.grant;
    EXPECT_TRUE(grant.granted);
    EXPECT_STREQ(SDL_GetPixelFormatName(grant.mode.format), SDL_GetPixelFormatName(c.granted));
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    listed.clear();
  }
}

}  // namespace
