/*
 * Runs the application object against a recording renderer and font, and checks the calls it
 * makes, the log it writes and the exit status of WinMain. SetUp hands the application two
 * factories that build these doubles; Initialise, Run and Shutdown then leave their calls in the
 * shared list `events`, which the tests compare in order. The log is read back from a file in a
 * temporary directory. The doubles are steered and observed through globals, so SetUp resets them
 * before a test, and tests with several cases call it again between cases.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "window/window_state.h"

using testing_support::MaskLogTimes;
using testing_support::ReadFile;
using testing_support::TempWorkingDirectory;

namespace {

// What the doubles saw, in order.
std::vector<std::string> events;
// What FakeRenderer::Create answers. SetUp puts it back to true, so a test that wants a failure
// sets it after SetUp.
bool createResult = true;
bool quitOnCreate = false;  // a quit request waits when Create returns, as after Cancel
// Stays -1 as long as Create is not called, which is how a test tells "no window" from a mode.
int createdMode = -1;
std::string createdTitle;

class FakeRenderer : public Renderer {
 public:
  bool Create(std::string title, int x, int y, int width, int height, int bitsPerPixel,
              int mode) override {
    char text[128];
    snprintf(text, sizeof text, "Create %d %d %d %d %d", x, y, width, height, bitsPerPixel);
    events.push_back(text);
    createdMode = mode;
    createdTitle = title;
    // A failed Create leaves the handle null, the same state as before Create and after Destroy.
    if (createResult) dc = reinterpret_cast<HDC>(0x1234);
    // Posted before Create returns, so the request is already in the queue when Initialise goes
    // on.
    if (quitOnCreate) PostQuitMessage(0);
    return createResult;
  }
  void Destroy() override {
    events.push_back("Destroy");
    dc = nullptr;
  }
  void Resize(int width, int height) override {
    events.push_back("Resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  BOOL Present() override {
    events.push_back("Present");
    return TRUE;
  }
  // Gives the address of the member, not its value, so a caller that keeps the pointer sees the
  // handle change with Create and Destroy.
  HDC* DeviceContext() override { return &dc; }
  void SetBufferBits(uint8_t, uint8_t, uint8_t) override {}

  HDC dc = nullptr;
};

class FakeFont : public Font {
 public:
  bool Create(std::string faceName, int height, int kindFlags, int styleFlags) override {
    events.push_back("Font " + faceName + " " + std::to_string(height) + " " +
                     std::to_string(kindFlags) + " " + std::to_string(styleFlags));
    return true;
  }
  // Expands its format as a real printf-style call would: if the application handed over finished
  // text as the format, a percent sign in it would be expanded a second time and show in the
  // event. The buffer holds 1023 characters, so a cut at 511 is the application's and not this
  // double's.
  void Print(float x, float y, const char* format, ...) override {
    char text[1024];
    va_list values;
    va_start(values, format);
    vsnprintf(text, sizeof text, format, values);
    va_end(values);
    char at[64];
    snprintf(at, sizeof at, "Print %.2f %.2f ", x, y);
    events.push_back(at + std::string(text));
  }
  void Destroy() override {}
};

int frames = 0;
int quitAfterFrames = 0;
int CountingFrame() {
  events.push_back("Frame");
  // Equality after the increment: with quitAfterFrames 3 the third call posts the quit, and with 0
  // no call does, since the count starts at 1.
  if (++frames == quitAfterFrames) PostQuitMessage(0);
  return 0;
}

// Drains the thread's queue, so a quit request left by one test does not reach the next.
void DrainQueue() {
  MSG msg;
  // Messages are removed but not dispatched, so no window procedure runs on leftovers.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    createResult = true;
    quitOnCreate = false;
    createdMode = -1;
    frames = 0;
    quitAfterFrames = 0;
    // This record is shared with the application; a size left in it would add Resize events to the
    // next test's run.
    WindowState = WindowStateRecord{};
    DrainQueue();
    Application::ResetInstanceForTesting();
    Application::SetComponentFactories([]() -> Renderer* { return new FakeRenderer; },
                                       []() -> Font* { return new FakeFont; });
  }
  void TearDown() override { DrainQueue(); }

  CreationSettings Settings(int flags) {
    CreationSettings s;
    s.title = "Catmull-Rom Spline";
    s.flags = flags;
    s.frameCallback = CountingFrame;
    s.width = 800;
    s.height = 600;
    s.bitsPerPixel = 32;
    return s;
  }

  // The log's lines after the header: "colour message" each.
  std::vector<std::string> LogLines() {
    std::string log = MaskLogTimes(ReadFile(dir.File("log.html")));
    std::vector<std::string> lines;
    const std::string open = "<FONT COLOR = \"";
    for (size_t at = log.find(open); at != std::string::npos; at = log.find(open, at + 1)) {
      size_t colourEnd = log.find('"', at + open.size());
      // The masked time is 8 characters and 5 spaces follow it, so 13 skips to the message itself.
      // A green line comes out as "00FF00 OpenGL window created".
      size_t text = log.find("HH:MM:SS     ", colourEnd) + 13;
      size_t end = log.find("</PRE>", text);
      lines.push_back(log.substr(at + open.size(), colourEnd - at - open.size()) + " " +
                      log.substr(text, end - text));
    }
    return lines;
  }

  // Constructed before SetUp runs and destroyed after TearDown, so the directory is there for the
  // whole test.
  TempWorkingDirectory dir;
};

}  // namespace

TEST_F(ApplicationTest, ConstructionCreatesTheLogWithItsHeader) {
  Application::Instance();
  std::string log = MaskLogTimes(ReadFile(dir.File("log.html")));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(log.rfind("<HTML>\r\n<TITLE>Log Started on MM/DD/YYYY at HH:MM:SS</TITLE>", 0), 0u);
  EXPECT_TRUE(LogLines().empty());
}

struct FlagCase {
  int flags;
  bool result;
  int mode;  // -1: no window is created
  std::vector<std::string> lines;
};

TEST_F(ApplicationTest, InitialiseChoosesTheModeFromTheFlags) {
  // The combined flags fix the precedence: fullscreen wins over windowed, and windowed over
  // asking. OpenGL with no window flag succeeds without calling Create, while a window flag
  // without OpenGL fails.
  const FlagCase cases[] = {
      {SETTINGS_OPENGL | SETTINGS_ASK_MODE,
       true,
       MODE_ASK,
       {"CCCCCC Using OpenGL", "00FF00 OpenGL window created"}},
      {SETTINGS_OPENGL | SETTINGS_FULLSCREEN | SETTINGS_WINDOWED,
       true,
       MODE_FULLSCREEN,
       {"CCCCCC Using OpenGL", "00FF00 Fullscreen OpenGL window Created"}},
      {SETTINGS_OPENGL | SETTINGS_WINDOWED | SETTINGS_ASK_MODE,
       true,
       MODE_WINDOWED,
       {"CCCCCC Using OpenGL", "00FF00 OpenGL window created"}},
      {SETTINGS_OPENGL, true, -1, {"CCCCCC Using OpenGL"}},
      {SETTINGS_ASK_MODE, false, -1, {"FF0000 No renderer chosen"}},
      {0, false, -1, {"FF0000 No renderer chosen"}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    // Starts each case with a new instance and a new log; the comparison below takes in the whole
    // log, so lines from the case before would break it.
    SetUp();
    EXPECT_EQ(Application::Instance()->Initialise(Settings(c.flags)), c.result);
    EXPECT_EQ(createdMode, c.mode);
    EXPECT_EQ(LogLines(), c.lines);
    bool renderer = c.flags & SETTINGS_OPENGL;
    EXPECT_EQ(Application::Instance()->GetRenderer() != nullptr, renderer);
    // The font is created whenever a renderer is, with or without a window.
    bool fontCreated = !events.empty() && events.back() == "Font Courier New 12 1 1";
    // Looking at the last event also proves the order: the font comes after Create where there is
    // a window. Without a renderer the list is empty.
    EXPECT_EQ(fontCreated, renderer);
  }
}

TEST_F(ApplicationTest, InitialisePassesTheSettingsToCreate) {
  CreationSettings s = Settings(SETTINGS_OPENGL | SETTINGS_ASK_MODE);
  s.x = 3;
  s.y = 4;
  ASSERT_TRUE(Application::Instance()->Initialise(s));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "Create 3 4 800 600 32");
  EXPECT_EQ(createdTitle, "Catmull-Rom Spline");
}

TEST_F(ApplicationTest, FailedCreateLogsTheSummaryForTheRequestedFlag) {
  createResult = false;
  EXPECT_FALSE(
      Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_FULLSCREEN)));
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"CCCCCC Using OpenGL",
                                      "FF0000 Error creating fullscreen OpenGL window"}));
  SetUp();
  // Has to be set again, because SetUp has just turned it back to true.
  createResult = false;
  EXPECT_FALSE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_ASK_MODE)));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"CCCCCC Using OpenGL",
                                                  "FF0000 Error creating OpenGL window"}));
  // No font is built after a failed window.
  for (const std::string& e : events) EXPECT_NE(e.rfind("Font", 0), 0u) << e;
}

TEST_F(ApplicationTest, QuitAlreadyQueuedEndsRunBeforeTheFirstFrame) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_WINDOWED)));
  PostQuitMessage(0);
  // Drops the Create and Font events of Initialise, so what remains comes from Run alone.
  events.clear();
  Application::Instance()->Run();
  // GoogleTest evaluates the streamed part only on failure, when the list has a first element.
  EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(ApplicationTest, RunDrawsAndPresentsEachPassUntilQuit) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_WINDOWED)));
  // The quit is posted inside the third frame, yet that pass still presents; the loop ends when
  // the next pass meets the message.
  quitAfterFrames = 3;
  events.clear();
  Application::Instance()->Run();
  EXPECT_EQ(events,
            (std::vector<std::string>{"Frame", "Present", "Frame", "Present", "Frame", "Present"}));
}

TEST_F(ApplicationTest, ResizeIsReappliedOnEveryPassOnceASizeArrived) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_WINDOWED)));
  // Set once, yet two frames give three Resize events: one for each drawing pass and one for the
  // pass that finds the quit.
  WindowState.resized = true;
  WindowState.width = 640;
  WindowState.height = 480;
  quitAfterFrames = 2;
  events.clear();
  Application::Instance()->Run();
  // The pass that meets the quit message applies the size too, and draws nothing.
  EXPECT_EQ(events,
            (std::vector<std::string>{"Resize 640x480", "Frame", "Present", "Resize 640x480",
                                      "Frame", "Present", "Resize 640x480"}));
}

TEST_F(ApplicationTest, RunWithoutAWindowReturnsAtOnce) {
  // SETTINGS_OPENGL alone creates no window, so no quit message could ever arrive.
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL)));
  events.clear();
  Application::Instance()->Run();
  EXPECT_TRUE(events.empty());
  // Without any renderer ("No renderer chosen") too.
  SetUp();
  EXPECT_FALSE(Application::Instance()->Initialise(Settings(0)));
  Application::Instance()->Run();
  EXPECT_TRUE(events.empty());
}

TEST_F(ApplicationTest, ShutdownLogsItsLinesAroundTheRendererDestroy) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_ASK_MODE)));
  events.clear();
  Application::Instance()->Shutdown();
  EXPECT_EQ(events, std::vector<std::string>{"Destroy"});
  EXPECT_EQ(Application::Instance()->GetRenderer(), nullptr);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"CCCCCC Using OpenGL", "00FF00 OpenGL window created",
                                      "CCCCCC Shutting Down...", "00FF00 Window Destroyed",
                                      "CCCCCC Shutting Down Log"}));
  // The log is released: nothing more reaches the file.
  Application::Instance()->Log(COLOUR_OK, "After the end");
  // Still the five lines from above: the late call is dropped without an error and does not reopen
  // the log.
  EXPECT_EQ(LogLines().size(), 5u);
}

TEST_F(ApplicationTest, ShutdownWithoutARendererStillEndsInOrder) {
  EXPECT_FALSE(Application::Instance()->Initialise(Settings(0)));
  Application::Instance()->Shutdown();
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"FF0000 No renderer chosen", "CCCCCC Shutting Down...",
                                      "00FF00 Window Destroyed", "CCCCCC Shutting Down Log"}));
}

TEST_F(ApplicationTest, LogAndPrintFormatOnceSoPercentSignsInTheirArgumentsStayText) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_WINDOWED)));
  // One formatting turns this into "50% of %s %n". A second would take the argument's %s and %n as
  // conversions with no arguments behind them.
  Application::Instance()->Log(COLOUR_INFO, "%d%% of %s", 50, "%s %n");
  EXPECT_EQ(LogLines().back(), "CCCCCC 50% of %s %n");
  events.clear();
  Application::Instance()->Print(0.25f, 0.5f, "CP %i : (%2.2f, %2.2f) %s", 1, 30.0, 50.0, "100%d");
  EXPECT_EQ(events, std::vector<std::string>{"Print 0.25 0.50 CP 1 : (30.00, 50.00) 100%d"});
}

TEST_F(ApplicationTest, LogAndPrintCutTextAt511Characters) {
  ASSERT_TRUE(Application::Instance()->Initialise(Settings(SETTINGS_OPENGL | SETTINGS_WINDOWED)));
  // Far past the limit, so both calls must cut: 511 characters and the terminator make 512 bytes.
  std::string longText(2000, 'y');
  Application::Instance()->Log(COLOUR_OK, "%s", longText.c_str());
  EXPECT_EQ(LogLines().back(), "00FF00 " + std::string(511, 'y'));
  events.clear();
  Application::Instance()->Print(0, 0, "%s", longText.c_str());
  EXPECT_EQ(events, std::vector<std::string>{"Print 0.00 0.00 " + std::string(511, 'y')});
}

struct EntryCase {
  const char* name;
  bool createResult;
  int status;
  std::vector<std::string> lines;
};

// The program entry's exit status tells a failed start from a normal end; both shut down in the
// same order and leave the whole log.
TEST_F(ApplicationTest, TheEntryExitsWithOneAfterAFailedStartAndZeroAfterANormalEnd) {
  const EntryCase cases[] = {
      {"the window could not be created",
       false,
       1,
       {"CCCCCC Using OpenGL", "FF0000 Error creating OpenGL window", "CCCCCC Shutting Down...",
        "00FF00 Window Destroyed", "CCCCCC Shutting Down Log"}},
      {"Cancel in the dialog (a quit request waits when the window is made)",
       true,
       0,
       {"CCCCCC Using OpenGL", "00FF00 OpenGL window created", "CCCCCC Shutting Down...",
        "00FF00 Window Destroyed", "CCCCCC Shutting Down Log"}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // These two come after SetUp, which resets both.
    createResult = c.createResult;
    // A successful start needs the waiting quit, as nothing else in the doubles would end the run.
    // The failed case leaves it out, so its status 1 comes from the failure alone.
    quitOnCreate = c.createResult;
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWDEFAULT), c.status);
    EXPECT_EQ(LogLines(), c.lines);
    EXPECT_EQ(events.front(), "Create 0 0 800 600 32");
    // Holds for the failed start too: a renderer whose Create failed is still destroyed.
    EXPECT_EQ(events.back(), "Destroy");
    EXPECT_EQ(Application::Instance()->GetRenderer(), nullptr);
  }
}
