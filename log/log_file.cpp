#include "log/log_file.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

void LocalTime(const char* pattern, char* buffer, size_t size) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (strftime(buffer, size, pattern, &local) == 0) buffer[0] = '\0';
}

// Closing tags of an HTML log: every line rewrites them, so the page is closed after each line.
// The file's line ends are CR LF (the design's text-mode files), written out here explicitly.
const char kHtmlTail[] = "\r\n</BODY>\r\n</HTML>";
// A new line overwrites the last 16 bytes, "</BODY>", CR LF and "</HTML>", and writes them again.
const long kHtmlTailOverwrite = 16;

}  // namespace

bool LogFile::Open(std::string name, int logFormat) {
  fileName = std::move(name);
  format = logFormat;
  char startLine[128];
  LocalTime("Log Started on %m/%d/%Y at %H:%M:%S", startLine, sizeof startLine);
  std::string header;
  if (format == LOG_HTML) {
    header = std::string("<HTML>\r\n<TITLE>") + startLine +
             "</TITLE>\r\n<BODY BGCOLOR = 000000>\r\n<FONT COLOR = FFFFFF>" + startLine +
             "</FONT><BR><BR>" + kHtmlTail;
  } else if (format == LOG_TEXT) {
    header = std::string(startLine) + "\r\n\r\n";
  }
  // A log that can't be written is not taken over.
  if (access(fileName.c_str(), F_OK) == 0 && access(fileName.c_str(), W_OK) != 0) return false;
  // The header goes to a file of its own that then takes the log's name in one step, so that a
  // run killed meanwhile leaves the last run's log or this one's header, never an empty page.
  std::string fresh = fileName + ".new";
  FILE* file = fopen(fresh.c_str(), "wb");
  if (!file) return false;
  bool written = fwrite(header.data(), 1, header.size(), file) == header.size();
  if (fclose(file) != 0 || !written || rename(fresh.c_str(), fileName.c_str()) != 0) {
    remove(fresh.c_str());
    return false;
  }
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

  std::string line;
  if (format == LOG_HTML) {
    line = std::string("<FONT COLOR = \"") + (colour ? colour : "") + "\">" + stamp + " " +
           message + "</PRE></FONT>" + kHtmlTail;
  } else if (format == LOG_TEXT) {
    line = std::string(stamp) + "\t" + message + "\r\n";
  } else {
    return;
  }

  // Reopen the existing file; a deleted or locked log drops the line and is not recreated.
  FILE* file = fopen(fileName.c_str(), "r+b");
  if (!file) return;
  // Unbuffered, the line and the closing tags reach the file in one write: a buffer would split
  // a line that crosses a buffer boundary, and a run killed between the halves would leave the
  // page cut off in the middle of a line.
  setvbuf(file, nullptr, _IONBF, 0);
  // A file too short to hold the closing tags is not a log this object wrote: leave it alone.
  bool html = format == LOG_HTML;
  if (fseek(file, html ? -kHtmlTailOverwrite : 0, SEEK_END) == 0)
    fwrite(line.data(), 1, line.size(), file);
  fclose(file);
}
