// The program as a user runs it: started in a fresh directory on a virtual display of its own,
// Run clicked in the start-up dialog, the window's pixels read back from the screen and compared
// with the dots, the curve and the labels worked out from the projection, the keyboard moving the
// points, and Escape ending the run with its log written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/gl_capture.h"
#include "support/input_ready.h"
#include "support/log_lines.h"
#include "support/num_lock.h"
#include "support/scene_expectations.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"
#include "text/bitmap_font.h"

using testing_support::CurveAt;
using testing_support::DrawLabelColumn;
using testing_support::Image;
using testing_support::kInitialPoints;
using testing_support::LabelHeights;
using testing_support::LabelText;
using testing_support::LogLine;
using testing_support::NumLock;
using testing_support::Project;
using testing_support::ReadLogLines;
using testing_support::RunCapture;
using testing_support::RunningApplication;
using testing_support::TempWorkingDirectory;
using testing_support::VirtualDisplay;
using testing_support::WaitUntil;
using testing_support::WindowPoint;

namespace {

const int kColumnWidth = 200;  // the labels' corner: 22 characters of 7 pixels and room to spare

typedef std::vector<ControlPoint> Points;

Points Initial() {
  return Points(kInitialPoints, kInitialPoints + CONTROL_POINT_COUNT);
}

std::vector<std::string> Labels(const Points& points) {
  std::vector<std::string> texts;
  for (int i = 0; i < CONTROL_POINT_COUNT; ++i) texts.push_back(LabelText(i, points[i]));
  return texts;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

int Field(const std::string& info, const std::string& name) {
  size_t at = info.find(name);
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class SceneEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ok());
    display.Use();
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
    // A failed run shows why: the program's terminal output goes with its working directory.
    if (HasFailure()) {
      std::FILE* output = std::fopen(outputPath.c_str(), "r");
      std::printf("---- the program's terminal output:\n");
      if (output) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, output)) > 0)
          std::fwrite(buffer, 1, n, stdout);
        std::fclose(output);
      }
      std::printf("----\n");
    }
    std::remove(outputPath.c_str());
  }

  // The expected label columns, drawn in this process with the program's own font lists on a
  // window of the program's size, before the program starts.
  void DrawReferences(const std::vector<Points>& states) {
    RunningApplication reference(800, 600);
    ASSERT_TRUE(reference.ok());
    clientWidth = reference.clientWidth();
    clientHeight = reference.clientHeight();
    for (const Points& points : states)
      references.push_back(DrawLabelColumn(reference.font()->ListBase(), Labels(points),
                                           kColumnWidth, clientHeight));
  }

  void Start() {
    std::string program = CRS_BINARY_DIR "/catmull-rom-spline";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    pid = fork();
    if (pid == 0) {
      int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
  }

  Rect Geometry(const std::string& id) {
    std::string info = RunCapture("xwininfo -id " + id, display.name());
    return {Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"),
            Field(info, "Width:"), Field(info, "Height:")};
  }

  std::string Find(const std::string& how) {
    // Asked again until it answers: a search dies of an X error when a window it walks past goes
    // away meanwhile, as the dialog does when the program's window comes.
    std::string found;
    WaitUntil(
        [&] {
          found = Trim(RunCapture(
              "timeout 10 xdotool search --onlyvisible " + how + " 2>/dev/null | head -n1",
              display.name()));
          return !found.empty();
        },
        20);
    return found;
  }

  void Keys(const std::string& keys) {
    RunCapture("xdotool key --delay 30 " + keys, display.name());
  }

  // Clicks Run in the start-up dialog and waits for the program's window; its X id in *main.
  void ClickRun(std::string* main) {
    std::string dialog = Find("--name '^catmull-rom-spline$'");
    ASSERT_FALSE(dialog.empty()) << "no dialog appeared";
    // Run is the template's button at (66, 139), 46 x 12 dialog units, in a dialog of 119 x 159
    // units inside a 3-pixel frame.
    Rect box = Geometry(dialog);
    int runX = box.x + 3 + (box.width - 6) * (66 + 23) / 119;
    int runY = box.y + 3 + (box.height - 6) * (139 + 6) / 159;
    std::string why;
    ASSERT_TRUE(testing_support::WaitForInput(dialog, 20, false, display.name(), &why))
        << "the dialog cannot take input: " << why;
    RunCapture(
        "xdotool mousemove " + std::to_string(runX) + " " + std::to_string(runY) + " click 1",
        display.name());

    *main = Find("--name '^Catmull-Rom Spline$'");
    ASSERT_FALSE(main->empty()) << "no window appeared";
    ASSERT_TRUE(testing_support::WaitForInput(*main, 20, false, display.name(), &why))
        << "the window cannot take input: " << why;
    window = Geometry(*main);
    ASSERT_EQ(window.width, clientWidth);
    ASSERT_EQ(window.height, clientHeight);
  }

  // Presses Escape and waits for the program to end with status 0.
  void EndWithEscape() {
    Keys("Escape");
    int status = -1;
    bool ended = WaitUntil(
        [&] {
          pid_t done = waitpid(pid, &status, WNOHANG);
          return done == pid;
        },
        15);
    ASSERT_TRUE(ended) << "the program did not end after Escape";
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // The program's client area as it stands on the screen, rows bottom-up like OpenGL's.
  Image Shot() {
    Image image;
    std::string ppm =
        RunCapture("xwd -root -silent | /usr/bin/convert xwd:- -depth 8 ppm:-", display.name());
    // "P6", width, height, the largest value, then the bytes; convert adds a comment line.
    size_t at = 0;
    auto number = [&]() {
      while (at < ppm.size()) {
        if (ppm[at] == '#') {
          while (at < ppm.size() && ppm[at] != '\n') ++at;
        } else if (std::isspace(static_cast<unsigned char>(ppm[at]))) {
          ++at;
        } else {
          break;
        }
      }
      long value = 0;
      while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at])))
        value = value * 10 + (ppm[at++] - '0');
      return value;
    };
    if (ppm.compare(0, 2, "P6") != 0) return image;
    at = 2;
    long width = number(), height = number(), maxValue = number();
    ++at;
    if (maxValue != 255 || ppm.size() < at + 3u * width * height) return image;
    if (window.x + window.width > width || window.y + window.height > height) return image;
    const unsigned char* rgb = reinterpret_cast<const unsigned char*>(ppm.data()) + at;
    image.width = window.width;
    image.height = window.height;
    image.rgb.resize(3u * window.width * window.height);
    for (int y = 0; y < window.height; ++y)
      for (int x = 0; x < window.width; ++x)
        for (int c = 0; c < 3; ++c)
          image.rgb[(size_t(y) * window.width + x) * 3 + c] =
              rgb[(size_t(window.y + window.height - 1 - y) * width + window.x + x) * 3 + c];
    return image;
  }

  // The label corner of a shot against the reference of a state.
  bool LabelsMatch(const Image& shot, const Image& reference) {
    if (shot.width < kColumnWidth) return false;
    int bottom = static_cast<int>(LabelHeights()[9] * clientHeight) - 4;
    return shot.Crop(0, bottom, kColumnWidth, clientHeight - bottom) ==
           reference.Crop(0, bottom, kColumnWidth, clientHeight - bottom);
  }

  // Waits for the screen to show the labels of a state, then checks the whole client area.
  void ExpectScene(const Points& points, const Image& reference, const char* when) {
    SCOPED_TRACE(when);
    Image shot;
    bool shown = WaitUntil(
        [&] {
          shot = Shot();
          return LabelsMatch(shot, reference);
        },
        10);
    int bottom = static_cast<int>(LabelHeights()[9] * clientHeight) - 4;
    ASSERT_TRUE(shown) << "labels on screen:\n"
                       << shot.Crop(0, bottom, kColumnWidth, clientHeight - bottom).Picture()
                       << "expected:\n"
                       << reference.Crop(0, bottom, kColumnWidth, clientHeight - bottom).Picture();
    last = shot;

    auto white = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
      const unsigned char* p = shot.At(x, y);
      return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    auto red = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
      const unsigned char* p = shot.At(x, y);
      return p[0] == 255 && p[1] == 0 && p[2] == 0;
    };

    // A white dot of 4 x 4 pixels at every point (the curve crosses the inner ones).
    std::vector<bool> nearDot(size_t(shot.width) * shot.height, false);
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i) {
      WindowPoint w = Project(points[i].x, points[i].y, clientWidth, clientHeight);
      int cx = static_cast<int>(w.x), cy = static_cast<int>(w.y);
      int whites = 0;
      for (int y = cy - 3; y <= cy + 3; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x) {
          whites += white(x, y);
          if (x >= 0 && y >= 0 && x < shot.width && y < shot.height)
            nearDot[size_t(y) * shot.width + x] = true;
        }
      EXPECT_GE(whites, 8) << "dot of point " << i << " at " << cx << "," << cy;
      EXPECT_LE(whites, 16) << "dot of point " << i << " at " << cx << "," << cy;
    }
    // White nowhere else but in the labels' corner.
    int bottom2 = static_cast<int>(LabelHeights()[9] * clientHeight) - 4;
    int strayWhite = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        if (white(x, y) && !nearDot[size_t(y) * shot.width + x] &&
            !(x < kColumnWidth && y >= bottom2))
          ++strayWhite;
    EXPECT_EQ(strayWhite, 0);

    // The red curve through every sample of every segment, points 1 to 8 included.
    for (int s = 1; s <= 7; ++s)
      for (int k = 0; k <= 10; ++k) {
        ControlPoint c = CurveAt(points.data(), s, k / 10.0);
        WindowPoint w = Project(c.x, c.y, clientWidth, clientHeight);
        int cx = static_cast<int>(w.x), cy = static_cast<int>(w.y);
        bool found = false;
        for (int y = cy - 1; y <= cy + 1; ++y)
          for (int x = cx - 1; x <= cx + 1; ++x) found |= red(x, y);
        EXPECT_TRUE(found) << "segment " << s << " sample " << k << " at " << cx << "," << cy;
      }
    // Only white, red and black on the screen: no other colour is drawn.
    int other = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) other += shot.Lit(x, y) && !white(x, y) && !red(x, y);
    EXPECT_EQ(other, 0);
  }

  VirtualDisplay display{"1280x1024x24"};
  int clientWidth = 0, clientHeight = 0;
  std::vector<Image> references;
  pid_t pid = -1;
  // The program's terminal output, kept beside (not in) its working directory for TearDown.
  std::string outputPath =
      testing::TempDir() + "scene-e2e-output-" + std::to_string(getpid()) + ".txt";
  Rect window;
  Image last;
};

TEST_F(SceneEndToEnd, RunShowsTheSceneTheKeysMoveThePointsAndEscapeEndsTheRun) {
  // The states the user goes through, as the control points' rules give them.
  Points start = Initial();
  Points afterRight = start;
  afterRight[1] = {31, 50};
  Points afterLeftLeft = afterRight;
  afterLeftLeft[3] = {60, 35};
  Points afterKeypadUp = afterLeftLeft;  // the keypad digit selects nothing: point 3 moves
  afterKeypadUp[3] = {60, 36};
  DrawReferences({start, afterRight, afterLeftLeft, afterKeypadUp});
  ASSERT_EQ(references.size(), 4u);

  TempWorkingDirectory directory;
  Start();

  std::string main;
  ClickRun(&main);
  ExpectScene(start, references[0], "first frames");
  if (const char* keep = std::getenv("CRS_KEEP_SCREENSHOT")) {
    RunCapture("xwd -id " + main + " -silent | /usr/bin/convert xwd:- png:'" + keep + "'",
               display.name());
  }

  Keys("Right");
  ExpectScene(afterRight, references[1], "after Right");
  Keys("3 Left Left");
  ExpectScene(afterLeftLeft, references[2], "after 3, Left, Left");

  // The keypad's 1 is not a main-keyboard digit (xdotool turns Num Lock on to type "KP_1"): it
  // selects nothing and changes nothing on the screen, so the next arrow still moves point 3 and
  // the scene is exactly that move's.
  Keys("KP_1 Up");
  ExpectScene(afterKeypadUp, references[3], "after a keypad digit and Up");

  EndWithEscape();

  const std::vector<LogLine> expected = {
      {"CCCCCC", "Using OpenGL"},
      {"00FF00", "OpenGL window created"},
      {"CCCCCC", "Shutting Down..."},
      {"CCCCCC", "Shutting Down Window"},
      {"00FF00", "Released Rendering Context"},
      {"00FF00", "Released Device Context"},
      {"00FF00", "Released HWND"},
      {"00FF00", "Unregistered WNDCLASS"},
      {"CCCCCC", "Window Shutdown Complete"},
      {"00FF00", "Window Destroyed"},
      {"CCCCCC", "Shutting Down Log"},
  };
  EXPECT_EQ(ReadLogLines(directory.File("log.html")), expected);
}

// The keypad follows Num Lock, as X has it: off, its 4, 8, 6 and 2 are the arrow keys; on, its
// digits are neither arrows nor the main keyboard's digits, and change nothing.
TEST_F(SceneEndToEnd, KeypadArrowsMovePointsWithNumLockOffAndItsDigitsDoNothingWithItOn) {
  Points start = Initial();
  Points afterKeypadArrows = start;
  afterKeypadArrows[1] = {28, 51};
  Points afterDigitsAndRight = afterKeypadArrows;  // still point 1
  afterDigitsAndRight[1] = {29, 51};
  DrawReferences({start, afterKeypadArrows, afterDigitsAndRight});
  ASSERT_EQ(references.size(), 3u);
  NumLock numLock(display.name());
  ASSERT_TRUE(numLock.ok());
  ASSERT_FALSE(numLock.On()) << "the display starts with Num Lock off";

  TempWorkingDirectory directory;
  Start();
  std::string main;
  ClickRun(&main);
  ExpectScene(start, references[0], "first frames");

  // The keys' first-level names, which X gives with Num Lock off: keypad 4, 4 and 8.
  Keys("KP_Left KP_Left KP_Up");
  ExpectScene(afterKeypadArrows, references[1], "after keypad 4, 4, 8 with Num Lock off");

  Keys("Num_Lock");
  ASSERT_TRUE(WaitUntil([&] { return numLock.On(); }, 10)) << "Num Lock never came on";
  // The same keys and keypad 3 now are digits: as arrows they would move point 1 left and up,
  // as the main keyboard's digits they would select point 3 for the Right that follows.
  Keys("KP_Left KP_Left KP_Up KP_Next Right");
  ExpectScene(afterDigitsAndRight, references[2], "after keypad 4, 4, 8, 3 with Num Lock on");

  EndWithEscape();
}

}  // namespace
