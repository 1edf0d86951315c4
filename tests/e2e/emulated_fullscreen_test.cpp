// The program run fullscreen with CRS_DISPLAY_MODES=emulated, as a user runs it, on virtual
// displays of several shapes: the dialog's 800x600 is granted, the screen shows the scene scaled
// to the whole display with its aspect kept, centred between black bars (never stretched, never in
// a corner), the display's own mode never changes, and the log is the one a real mode change
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display_modes/emulated_modes.h"
#include "support/input_ready.h"
#include "support/log_lines.h"
#include "support/scene_expectations.h"
#include "support/temp_dir.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testing_support::kInitialPoints;
using testing_support::LogLine;
using testing_support::ModeControl;
using testing_support::Project;
using testing_support::ReadFile;
using testing_support::ReadLogLines;
using testing_support::RunCapture;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;

const int kModeWidth = 800, kModeHeight = 600;  // the dialog's choice

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The whole screen, rows top-down, three bytes a pixel.
struct Screenshot {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* At(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
  }
  bool Lit(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] | p[1] | p[2];
  }
  bool White(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  }
};

Screenshot Shoot(const std::string& display) {
  Screenshot shot;
  std::string ppm =
      RunCapture("xwd -root -silent | /usr/bin/convert xwd:- -depth 8 ppm:-", display);
  size_t at = 0;
  auto number = [&]() {
    while (at < ppm.size() &&
           (ppm[at] == '#' || std::isspace(static_cast<unsigned char>(ppm[at])))) {
      if (ppm[at] == '#')
        while (at < ppm.size() && ppm[at] != '\n') ++at;
      else
        ++at;
    }
    long value = 0;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at])))
      value = value * 10 + (ppm[at++] - '0');
    return value;
  };
  if (ppm.compare(0, 2, "P6") != 0) return shot;
  at = 2;
  long width = number(), height = number(), maxValue = number();
  ++at;
  if (maxValue != 255 || ppm.size() < at + 3u * width * height) return shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgb = ppm.substr(at, 3u * width * height);
  return shot;
}

// One run of the program: the dialog with Fullscreen ticked (Shift+Tab from Cancel goes to it),
// Run, a look at the screen while it runs, then Escape.
class ProgramRun {
 public:
  ProgramRun(const std::string& display, bool emulated) : display_(display) {
    std::string program = CRS_BINARY_DIR "/catmull-rom-spline";
    output_ = directory_.File("output.txt");
    pid_ = fork();
    if (pid_ == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      if (emulated) setenv("CRS_DISPLAY_MODES", "emulated", 1);
      int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string Find(const std::string& name) {
    std::string found;
    WaitUntil(
        [&] {
          found = Trim(RunCapture("timeout 10 xdotool search --onlyvisible --name '" + name +
                                      "' 2>/dev/null | head -n1",
                                  display_));
          return !found.empty() || waitpid(pid_, nullptr, WNOHANG) != 0;
        },
        30);
    return found;
  }

  // Through the dialog into the program's window, once it takes input; false when it did not
  // come.
  bool RunFullscreen() {
    std::string dialog = Find("^catmull-rom-spline$");
    std::string why;
    if (dialog.empty() || !testing_support::WaitForInput(dialog, 20, false, display_, &why)) {
      ADD_FAILURE() << "no dialog to take the keys " << why << "\n" << ReadFile(output_);
      return false;
    }
    RunCapture("timeout 30 xdotool key --delay 30 shift+Tab space Return", display_);
    window_ = Find("^Catmull-Rom Spline$");
    if (window_.empty() || !testing_support::WaitForInput(window_, 20, false, display_, &why)) {
      ADD_FAILURE() << "no window to take the keys " << why << "\n" << ReadFile(output_);
      return false;
    }
    return true;
  }

  // Escape, then the program's end with status 0.
  void EndWithEscape() {
    RunCapture("timeout 30 xdotool key Escape", display_);
    int status = -1;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30))
        << "the program did not end after Escape";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(output_);
  }

  std::vector<LogLine> Log() const { return ReadLogLines(directory_.File("log.html")); }
  std::string Output() const { return ReadFile(output_); }

 private:
  std::string display_;
  TempWorkingDirectory directory_;
  std::string output_;
  std::string window_;
  pid_t pid_ = -1;
};

struct Shape {
  const char* name;
  const char* xvfb;
  int width, height;
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.xvfb;
}

class EmulatedFullscreenTest : public ::testing::TestWithParam<Shape> {};

TEST_P(EmulatedFullscreenTest, TheSceneIsScaledBetweenBlackBarsAndTheDisplayKeepsItsMode) {
  const Shape& shape = GetParam();
  VirtualDisplay display(shape.xvfb);
  ASSERT_TRUE(display.ok());
  ModeControl modes(display.name());
  ASSERT_TRUE(modes.ok());
  std::string desktop = modes.Running() + " on " + modes.Screen();

  ProgramRun run(display.name(), true);
  ASSERT_TRUE(run.RunFullscreen());
  EXPECT_EQ(modes.Running() + " on " + modes.Screen(), desktop);

  // Where the picture sits, and where each control point's dot of the program's 800x600 frame
  // lands on the screen.
  layer::Placement placed = layer::Letterbox(kModeWidth, kModeHeight, shape.width, shape.height);
  double scale = static_cast<double>(placed.height) / kModeHeight;
  std::vector<std::pair<int, int>> dots;
  for (const ControlPoint& point : kInitialPoints) {
    testing_support::WindowPoint w = Project(point.x, point.y, kModeWidth, kModeHeight);
    dots.push_back({placed.x + static_cast<int>(w.x * scale),
                    placed.y + static_cast<int>((kModeHeight - w.y) * scale)});
  }
  auto inPicture = [&](int x, int y) {
    return x >= placed.x - 1 && x <= placed.x + placed.width && y >= placed.y - 1 &&
           y <= placed.y + placed.height;
  };
  Screenshot shot;
  std::string missing;
  bool shown = WaitUntil(
      [&] {
        shot = Shoot(display.name());
        if (shot.width != shape.width || shot.height != shape.height) return false;
        missing.clear();
        for (size_t i = 0; i < dots.size(); ++i) {
          bool white = false;
          for (int y = dots[i].second - 4; y <= dots[i].second + 4; ++y)
            for (int x = dots[i].first - 4; x <= dots[i].first + 4; ++x)
              white = white || shot.White(x, y);
          if (!white)
            missing += "point " + std::to_string(i) + " at " + std::to_string(dots[i].first) + "," +
                       std::to_string(dots[i].second) + "\n";
        }
        return missing.empty();
      },
      20);
  EXPECT_TRUE(shown) << "no white dot where the scaled scene has it:\n" << missing;
  // The bars are black, every pixel of them; and the picture is the scene (lit pixels in it).
  int litInBars = 0, litInPicture = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      if (!shot.Lit(x, y)) continue;
      if (inPicture(x, y))
        ++litInPicture;
      else
        ++litInBars;
    }
  EXPECT_EQ(litInBars, 0);
  EXPECT_GT(litInPicture, 1000);
  if (const char* keep = std::getenv("CRS_KEEP_SCREENSHOT")) {
    RunCapture("xwd -root -silent | /usr/bin/convert xwd:- png:'" + std::string(keep) + "-" +
                   shape.name + ".png'",
               display.name());
  }

  run.EndWithEscape();
  EXPECT_EQ(modes.Running() + " on " + modes.Screen(), desktop);
  std::vector<LogLine> log = run.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), LogLine{"00FF00", "Fullscreen mode released"}),
            log.end());
  EXPECT_EQ(run.Output().find("Sanitizer"), std::string::npos) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Shapes, EmulatedFullscreenTest,
                         ::testing::Values(Shape{"FiveFour", "1280x1024x24", 1280, 1024},
                                           Shape{"SixteenNine", "1920x1080x24", 1920, 1080},
                                           Shape{"FourThree", "1024x768x24", 1024, 768}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

// The program cannot tell an emulated mode from a real change: the two runs write the same log
// (time stamps aside).
TEST(EmulatedFullscreenLogTest, TheLogIsTheOneARealModeChangeWrites) {
  std::vector<LogLine> logs[2];
  for (int emulated = 0; emulated < 2; ++emulated) {
    SCOPED_TRACE(emulated ? "emulated" : "a real mode change");
    VirtualDisplay display("1280x1024x24");
    ASSERT_TRUE(display.ok());
    ModeControl modes(display.name());
    ASSERT_TRUE(modes.ok());
    modes.Add(kModeWidth, kModeHeight);
    ProgramRun run(display.name(), emulated == 1);
    ASSERT_TRUE(run.RunFullscreen());
    EXPECT_TRUE(
        WaitUntil([&] { return modes.Running() == (emulated ? "1280x1024" : "800x600"); }, 20))
        << modes.Running();
    run.EndWithEscape();
    logs[emulated] = run.Log();
  }
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_NE(
      std::find(logs[1].begin(), logs[1].end(), LogLine{"00FF00", "Fullscreen mode released"}),
      logs[1].end());
}

}  // namespace
