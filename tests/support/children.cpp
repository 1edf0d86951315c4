/*
 * Scans the numbered entries of /proc and keeps the processes whose stat line carries the wanted
 * name and names this process as parent, so grandchildren are not found.
 */
#include "support/children.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

namespace testing_support {

std::vector<pid_t> ChildrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    // Entries that are not processes, such as "self", convert to 0 and are skipped.
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // "PID (NAME) STATE PARENT ...", where NAME may hold spaces and parentheses.
    std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
    // Searching for the last parenthesis keeps a name like "a) b" whole.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (stat.substr(open + 1, close - open - 1) == name && parent == getpid()) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace testing_support
