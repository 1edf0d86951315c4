// The program's log ("log.html"): time-stamped lines in a colour by role, as an HTML page or as
// plain text.
#pragma once

#include <string>

#include "app/printf_format.h"
#include "log/log_file_io.h"

enum { LOG_TEXT = 0, LOG_HTML = 1 };

// Colour codes of log lines, by role.
#define COLOUR_INFO "CCCCCC"
#define COLOUR_OK "00FF00"
#define COLOUR_FAIL "FF0000"

// A time-stamped log, as an HTML page (white on black, a colour per line) or as plain text,
// complete after each line. On POSIX the file stays open for the run, so a line needs no
// descriptor of its own, and before each line its name is checked to name it still; on Windows it
// is opened for each line. A log that cannot be written (not
// made, no longer the file at its name, or a line it cannot take whole) is said once on stderr,
// naming the file and the reason; the program runs on.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // Creates the file afresh (replacing an old one) and writes its header. False when it can't be
  // created; every later Write then does nothing.
  bool Open(std::string fileName, int format);
  // Appends one line to the file Open created. A message longer than 1023 characters is cut
  // there. The line is dropped when that file is gone or something else stands in its place.
  // Why the last Open failed, in the system's words ("" after one that succeeded).
  const std::string& Refusal() const { return refusal; }
  void Write(const char* colour, const char* format, ...) CRS_PRINTF_FORMAT(3, 4);

 private:
  void Close();
  void Keep(log_io::File made);  // the file made, kept open where the backend keeps it
  void WriteLine(log_io::File target, const log_io::FileInfo& now, const std::string& line,
                 bool html);
  bool Refuse(const std::string& why);  // says why, once; false
  void Say(const std::string& why);

  bool enabled = false;
  bool said = false;  // the one line on stderr is out
  std::string refusal;
  log_io::File file = log_io::kNoFile;
  std::string fileName;
  int format = LOG_TEXT;
  // The file Open created, so that every line goes into it and nowhere else.
  log_io::FileId logId;
};
