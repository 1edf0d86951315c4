// The log's file calls on POSIX. A write is whole or nothing: it never takes the file past the
// process's file size limit (RLIMIT_FSIZE), whose signal, SIGXFSZ, would end the process; and a
// write the file took only in part (a full disk) is taken back.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "log/log_file_io.h"

namespace log_io {

AtName LookAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AtName::kNothingOrOther;
  return access(path.c_str(), W_OK) == 0 ? AtName::kWritableFile : AtName::kReadOnlyFile;
}

File CreateNew(const std::string& path) {
  unlink(path.c_str());
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

File OpenExisting(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

namespace {

void Fill(const struct stat& st, FileInfo* info) {
  info->id.volume = st.st_dev;
  info->id.index = st.st_ino;
  info->regular = S_ISREG(st.st_mode);
  info->links = st.st_nlink;
  info->size = st.st_size;
}

bool WriteAll(int fd, const char* data, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// SIGXFSZ is held back from this thread while the log writes, and one the write raised is taken
// away unseen: the write's EFBIG says the same.
class HoldFileSizeSignal {
 public:
  HoldFileSizeSignal() {
    sigemptyset(&only_);
    sigaddset(&only_, SIGXFSZ);
    sigset_t pending;
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    pthread_sigmask(SIG_BLOCK, &only_, &old_);
  }
  ~HoldFileSizeSignal() {
    sigset_t pending;
    if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      struct timespec now = {0, 0};
      int saved = errno;
      sigtimedwait(&only_, nullptr, &now);
      errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t only_, old_;
  bool wasPending_ = false;
};

}  // namespace

bool Describe(File file, FileInfo* info) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return false;
  Fill(st, info);
  return true;
}

bool DescribeName(const std::string& path, FileInfo* info) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  Fill(st, info);
  return true;
}

bool WriteAt(File file, const std::string& data, unsigned long long at) {
  int fd = static_cast<int>(file);
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  unsigned long long size = static_cast<unsigned long long>(st.st_size);
  unsigned long long end = at + data.size();
  struct rlimit limit;
  if (end > size && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      end > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  // What the write covers of the file as it is, to put back should the write stop part way.
  std::vector<char> before;
  if (at < size) {
    before.resize(static_cast<size_t>(std::min<unsigned long long>(size, end) - at));
    if (pread(fd, before.data(), before.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(before.size()))
      return false;
  }
  HoldFileSizeSignal held;
  if (WriteAll(fd, data.data(), data.size(), static_cast<off_t>(at))) return true;
  int failed = errno;
  if (!before.empty()) WriteAll(fd, before.data(), before.size(), static_cast<off_t>(at));
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Nothing more can be done: the error that stopped the write is the one to tell.
  }
  errno = failed;
  return false;
}

bool ReadAt(File file, char* buffer, std::size_t size, unsigned long long at) {
  return pread(static_cast<int>(file), buffer, size, static_cast<off_t>(at)) ==
         static_cast<ssize_t>(size);
}

bool Truncate(File file) {
  return ftruncate(static_cast<int>(file), 0) == 0;
}

bool Close(File file) {
  return close(static_cast<int>(file)) == 0;
}

bool Replace(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& path) {
  unlink(path.c_str());
}

bool LocalNow(std::tm* local) {
  time_t now = time(nullptr);
  return localtime_r(&now, local) != nullptr;
}

std::string LastError() {
  return std::strerror(errno);
}

bool KeepOpenForTheRun() {
  return true;
}

std::string ElsewhereForTheLog(const std::string&) {
  return std::string();
}

}  // namespace log_io
