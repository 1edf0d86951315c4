// The raw connections of the desktop's restore are kept in a table of kMaxRawConnections: the
// program's own and one for every guardian started in the process's life. A guardian killed over
// and over is replaced until the table is full; past it the trace says the guardian cannot be
// replaced, nothing is written past the table's end, and the program's own ending still restores.
// The case runs in a child, which is its guardians' subreaper.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/layer.h"
#include "platform/display_modes/mode_restore.h"
#include "platform/win32.h"
#include "support/children.h"
#include "support/two_mode_display.h"
#include "support/wait.h"

namespace {

using testing_support::ChildrenNamed;
using testing_support::TwoModeDisplay;
using testing_support::WaitUntil;

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// The child: 800x600 granted, its guardian killed until none can take over; then a few more
// pumps, and exit. Prints on stdout how many guardians took over.
[[noreturn]] void KillGuardiansUntilNoneIsLeft() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(10);
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  mode.dmBitsPerPel = 32;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) _exit(11);
  int tookOver = 0;
  for (int round = 0; round < 2 * layer::kMaxRawConnections; ++round) {
    std::vector<pid_t> guardians = ChildrenNamed("crs-mode-guard");
    if (guardians.size() != 1) break;
    kill(guardians[0], SIGKILL);
    waitpid(guardians[0], nullptr, 0);
    // The next pump sees the guardian's socket closed and starts another, or cannot.
    bool replaced = WaitUntil(
        [&] {
          Pump();
          return ChildrenNamed("crs-mode-guard").size() == 1;
        },
        2);
    if (!replaced) break;
    ++tookOver;
  }
  for (int i = 0; i < 5; ++i) Pump();
  std::printf("%d\n", tookOver);
  std::fflush(stdout);
  std::exit(ChildrenNamed("crs-mode-guard").empty() ? 0 : 12);
}

TEST(RestoreConnections, GuardiansAreReplacedUntilTheTableIsFullAndTheExitStillRestores) {
  TwoModeDisplay display;
  ASSERT_TRUE(display.ok());
  std::string base = testing::TempDir() + "restore-connections-" + std::to_string(getpid());
  std::string outPath = base + ".out", tracePath = base + ".trace";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("CRS_TRACE", "1", 1);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int trace = open(tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(trace, 2);
    KillGuardiansUntilNoneIsLeft();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto read = [](const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    std::remove(path.c_str());
    return text;
  };
  std::string out = read(outPath), trace = read(tracePath);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << trace;
  EXPECT_EQ(WEXITSTATUS(status), 0) << trace;
  // The program's own connection and the first guardian's, then one for each that took over.
  EXPECT_EQ(std::atoi(out.c_str()), layer::kMaxRawConnections - 2) << trace;
  EXPECT_NE(trace.find("trace: PeekMessageA: no display connection for the mode "
                       "guardian\n"),
            std::string::npos)
      << trace;
  EXPECT_TRUE(WaitUntil([&] { return display.Running() == "1280x1024"; }, 10))
      << "the exit did not restore: " << display.Running();
}

}  // namespace
