// A process with too few file descriptors left to connect to the X display is told so, not that
// there is no display: the start's one line on stderr names the limit. Each case runs in a child
// whose descriptor limit leaves it the given number free.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process/layer.h"
#include "platform/win32.h"

namespace {

// The lowest descriptor limit that leaves `spare` descriptors free to this process.
rlim_t LimitLeaving(int spare) {
  rlim_t limit = 0;
  for (int free = 0; free < spare || fcntl(static_cast<int>(limit), F_GETFD) != -1; ++limit)
    if (fcntl(static_cast<int>(limit), F_GETFD) == -1) ++free;
  return limit;
}

TEST(FewDescriptors, TheStartSaysTheDescriptorsAreTooFewNotThatThereIsNoDisplay) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  for (int spare : {0, 1, 2}) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    std::string path = testing::TempDir() + "few-descriptors-" + std::to_string(getpid());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int err = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(err);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = LimitLeaving(spare);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
      _exit(layer::VideoReady("CreateWindowExA") ? 11 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string said;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) said.append(buffer, n);
      std::fclose(f);
    }
    std::remove(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("No display available: too few file descriptors are left to connect to "
                        "the X display (DISPLAY \"" +
                        std::string(std::getenv("DISPLAY")) + "\"): the process may have "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("enable XWayland"), std::string::npos) << said;
  }
}

}  // namespace
