// Counting the process's free file descriptors (descriptors.h). On POSIX.
#include "core/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>

namespace layer {

int FreeDescriptors(int* limit) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 4096) {
    *limit = -1;
    return 1 << 20;
  }
  *limit = static_cast<int>(r.rlim_cur);
  int free = 0;
  for (int fd = 0; fd < *limit; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) ++free;
  return free;
}

}  // namespace layer
