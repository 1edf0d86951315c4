// The log's file calls on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/log_file_io.h"

namespace log_io {

AtName LookAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return AtName::kNothingOrOther;
  return access(path.c_str(), W_OK) == 0 ? AtName::kWritableFile : AtName::kReadOnlyFile;
}

File CreateNew(const std::string& path) {
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

File OpenExisting(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool Describe(File file, FileInfo* info) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return false;
  info->id.volume = st.st_dev;
  info->id.index = st.st_ino;
  info->regular = S_ISREG(st.st_mode);
  info->links = st.st_nlink;
  info->size = st.st_size;
  return true;
}

bool WriteAt(File file, const std::string& data, unsigned long long at) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(static_cast<int>(file), data.data() + done, data.size() - done,
                       static_cast<off_t>(at + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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

}  // namespace log_io
