// Two instances changing the mode at the same moment: the display's desktop record and its holder
// slots are read and written in one step under the server's grab, so the second waits until the
// first has written, and both find the true desktop, in slots of their own. A pause inside the
// first one's step (faults::SetSharedRecordPause) makes the moment; each instance is a child.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/faults.h"
#include "platform/process/layer.h"
#include "platform/win32.h"
#include "support/desktop_record.h"
#include "support/two_mode_display.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

using testing_support::DesktopRecord;
using testing_support::ModeControl;
using testing_support::VirtualDisplay;

int toTest = -1, fromTest = -1;  // the child's ends of its two pipes

void Say(char c) {
  (void)!write(toTest, &c, 1);
}

char Hear() {
  char c = 0;
  return read(fromTest, &c, 1) == 1 ? c : 0;
}

// Inside the step, under the grab: says so, and goes on when the test says.
void Pause() {
  Say('P');
  Hear();
}

// A child: its video started ('V'), then on the test's word the mode asked for, with the pause
// inside the step; 'D' once granted. It ends on the test's next word.
[[noreturn]] void Instance() {
  if (!layer::VideoReady("ChangeDisplaySettingsA")) _exit(2);
  Say('V');
  Hear();
  faults::SetSharedRecordPause(Pause);
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmBitsPerPel = 32;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  Say(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL ? 'D' : 'F');
  Hear();
  _exit(0);
}

struct Child {
  pid_t pid = -1;
  int said = -1, tell = -1;
  char Next(int seconds) {
    pollfd p{said, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, seconds * 1000) != 1 || read(said, &c, 1) != 1) return 0;
    return c;
  }
  void Tell() {
    char c = 'G';
    (void)!write(tell, &c, 1);
  }
};

Child Start() {
  int up[2], down[2];
  Child c;
  if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    toTest = up[1];
    fromTest = down[0];
    Instance();
  }
  close(up[1]);
  close(down[0]);
  c.said = up[0];
  c.tell = down[1];
  return c;
}

TEST(SharedRecordRace, TwoGrantsAtOnceTakeTurnsAndBothFindTheTrueDesktop) {
  VirtualDisplay display("1280x1024x24");
  ASSERT_TRUE(display.ok());
  display.Use();
  ModeControl modes(display.name());
  ASSERT_TRUE(modes.ok());
  modes.Add(800, 600);
  DesktopRecord root(display.name());
  std::vector<long> desktop = root.ScreenNow();

  Child second = Start();
  ASSERT_EQ(second.Next(30), 'V');
  Child first = Start();
  ASSERT_EQ(first.Next(30), 'V');
  first.Tell();
  ASSERT_EQ(first.Next(30), 'P') << "the first did not reach its step";
  // The first holds the grab inside its step: the second cannot get in until it has written.
  second.Tell();
  EXPECT_EQ(second.Next(3), 0) << "the second read the record while the first was writing it";
  // Once the first has written and let go, the second gets in (and holds the grab in its turn).
  first.Tell();
  EXPECT_EQ(second.Next(30), 'P') << "the second never got its turn";
  second.Tell();
  EXPECT_EQ(first.Next(30), 'D');
  EXPECT_EQ(second.Next(30), 'D');
  EXPECT_EQ(root.Record(), desktop);
  std::vector<pid_t> holders = root.HolderPids();
  std::sort(holders.begin(), holders.end());
  std::vector<pid_t> both = {first.pid, second.pid};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(holders, both) << "each in a slot of its own";
  for (Child* c : {&first, &second}) {
    c->Tell();
    int status = 0;
    EXPECT_EQ(waitpid(c->pid, &status, 0), c->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_TRUE(testing_support::WaitUntil([&] { return modes.Running() == "1280x1024"; }, 10));
}

}  // namespace
