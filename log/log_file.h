#pragma once

#include <string>

#include "log/log_file_io.h"

enum { LOG_TEXT = 0, LOG_HTML = 1 };

// Colour codes of log lines, by role.
#define COLOUR_INFO "CCCCCC"
#define COLOUR_OK "00FF00"
#define COLOUR_FAIL "FF0000"

// A time-stamped log, as an HTML page (white on black, a colour per line) or as plain text. The
// file is opened, written and closed for every line, so it is complete after each one.
class LogFile {
 public:
  // Creates the file afresh (replacing an old one) and writes its header. False when it can't be
  // created; every later Write then does nothing.
  bool Open(std::string fileName, int format);
  // Appends one line to the file Open created. A message longer than 1023 characters is cut
  // there. The line is dropped when that file is gone or something else stands in its place.
  void Write(const char* colour, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  bool enabled = false;
  std::string fileName;
  int format = LOG_TEXT;
  // The file Open created, so that every line goes into it and nowhere else.
  log_io::FileId logId;
};
