// This process's child processes, found by name in /proc: for a process that another one started
// and left (a test that is its processes' subreaper adopts them).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The children of this process whose name (the kernel's "comm", as `ps -o comm` shows it) is
// `name`, ended ones included until they are reaped.
std::vector<pid_t> ChildrenNamed(const std::string& name);

}  // namespace testing_support
