#include "log/log_file.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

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
  FILE* file = fopen(fileName.c_str(), "wb");
  if (!file) return false;
  if (format == LOG_HTML) {
    fprintf(file,
            "<HTML>\r\n<TITLE>%s</TITLE>\r\n<BODY BGCOLOR = 000000>\r\n"
            "<FONT COLOR = FFFFFF>%s</FONT><BR><BR>%s",
            startLine, startLine, kHtmlTail);
  } else if (format == LOG_TEXT) {
    fprintf(file, "%s\r\n\r\n", startLine);
  }
  enabled = true;
  fclose(file);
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

  // Reopen the existing file; a deleted or locked log drops the line and is not recreated.
  FILE* file = fopen(fileName.c_str(), "r+b");
  if (!file) return;
  if (format == LOG_HTML) {
    // A file too short to hold the closing tags is not a log this object wrote: leave it alone.
    if (fseek(file, -kHtmlTailOverwrite, SEEK_END) == 0) {
      fprintf(file, "<FONT COLOR = \"%s\">%s %s</PRE></FONT>%s", colour ? colour : "", stamp,
              message, kHtmlTail);
    }
  } else if (format == LOG_TEXT) {
    if (fseek(file, 0, SEEK_END) == 0) fprintf(file, "%s\t%s\r\n", stamp, message);
  }
  fclose(file);
}
