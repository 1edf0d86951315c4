#include "log/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void LocalTime(const char* pattern, char* buffer, size_t size) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (strftime(buffer, size, pattern, &local) == 0) buffer[0] = '\0';
}

// The design's files are text-mode files, which write every line feed as CR LF: the templates'
// line ends and any line feed inside a message alike.
std::string TextMode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The last 16 bytes of an HTML log, "</BODY>", CR LF and "</HTML>": a new line overwrites them
// and writes them again after itself, so the page is closed after every line.
const char kHtmlTail[] = "</BODY>\r\n</HTML>";
const off_t kHtmlTailLength = 16;

// One write where the file takes it whole, so that a run killed at any moment leaves whole lines.
bool WriteAt(int fd, const std::string& data, off_t at) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(fd, data.data() + done, data.size() - done, at + done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes `path` a new file of this process. Whatever has the name is removed first (a symlink, a
// hard link to someone's file, a FIFO, a header left by a killed run), and the file is made with
// O_EXCL, so nothing put there in between is opened instead.
int CreateFresh(const std::string& path) {
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

bool LogFile::Open(std::string name, int logFormat) {
  fileName = std::move(name);
  format = logFormat;
  enabled = false;
  char startLine[128];
  LocalTime("Log Started on %m/%d/%Y at %H:%M:%S", startLine, sizeof startLine);
  std::string header;
  if (format == LOG_HTML) {
    header = TextMode(std::string("<HTML>\n<TITLE>") + startLine +
                      "</TITLE>\n<BODY BGCOLOR = 000000>\n<FONT COLOR = FFFFFF>" + startLine +
                      "</FONT><BR><BR>\n</BODY>\n</HTML>");
  } else if (format == LOG_TEXT) {
    header = TextMode(std::string(startLine) + "\n\n");
  }
  // A log that can't be written is not taken over. A symlink at the name is no log: it is
  // replaced, never followed.
  struct stat old;
  bool oldLog = lstat(fileName.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (oldLog && access(fileName.c_str(), W_OK) != 0) return false;

  // The header goes to a file of its own that then takes the log's name in one step, so that a
  // run killed meanwhile leaves the last run's log or this one's header, never an empty page.
  struct stat made;
  std::string fresh = fileName + ".new";
  int fd = CreateFresh(fresh);
  if (fd >= 0) {
    bool written = WriteAt(fd, header, 0) && fstat(fd, &made) == 0;
    if (close(fd) == 0 && written && rename(fresh.c_str(), fileName.c_str()) == 0) {
      device = made.st_dev;
      inode = made.st_ino;
      enabled = true;
      return true;
    }
    unlink(fresh.c_str());
  }

  // Where the directory takes no new file, or keeps the old log from being replaced, an old log
  // that is a writable regular file with no other name is rewritten in place, as a truncating
  // open would: a run is logged wherever it can be.
  if (!oldLog) return false;
  fd = open(fileName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = fstat(fd, &made) == 0 && S_ISREG(made.st_mode) && made.st_nlink == 1 &&
                 ftruncate(fd, 0) == 0 && WriteAt(fd, header, 0);
  if (close(fd) != 0 || !written) return false;
  device = made.st_dev;
  inode = made.st_ino;
  enabled = true;
  return true;
}

void LogFile::Write(const char* colour, const char* messageFormat, ...) {
  if (!enabled) return;
  char stamp[32];
  LocalTime("<PRE>%H:%M:%S    ", stamp, sizeof stamp);
  char message[1024];
  va_list values;
  va_start(values, messageFormat);
  int n = vsnprintf(message, sizeof message, messageFormat ? messageFormat : "", values);
  va_end(values);
  if (n < 0) message[0] = '\0';

  bool html = format == LOG_HTML;
  std::string line;
  if (html) {
    line = TextMode(std::string("<FONT COLOR = \"") + (colour ? colour : "") + "\">" + stamp + " " +
                    message + "</PRE></FONT>\n</BODY>\n</HTML>");
  } else if (format == LOG_TEXT) {
    line = TextMode(std::string(stamp) + "\t" + message + "\n");
  } else {
    return;
  }

  // The line goes into the file Open created and nowhere else. A log deleted, or replaced by
  // another file, a symlink, a FIFO or a device, drops the line (a deleted log is not recreated);
  // a FIFO or a device is never waited on.
  int fd = open(fileName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode) {
    if (html) {
      // Only the closing tags this log wrote are overwritten: a page that no longer ends in them
      // is not one this object can go on with.
      char tail[kHtmlTailLength];
      off_t at = st.st_size - kHtmlTailLength;
      if (at >= 0 && pread(fd, tail, sizeof tail, at) == kHtmlTailLength &&
          std::memcmp(tail, kHtmlTail, sizeof tail) == 0)
        WriteAt(fd, line, at);
    } else {
      WriteAt(fd, line, st.st_size);
    }
  }
  close(fd);
}
