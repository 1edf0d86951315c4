// The log's file rules on Windows, run under Wine by tests/e2e/wine_comparison.sh: the bytes as
// written (no text mode), the header's replace of an old log, a file put in the log's place that
// takes no lines, a read-only log left alone. Prints a line per failed check; exit status 1 then.
#include <windows.h>

#include <cstdio>
#include <string>

#include "log/log_file.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what);
  ++failures;
}

std::string Read(const char* name) {
  std::string bytes;
  FILE* f = std::fopen(name, "rb");
  if (!f) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void Write(const char* name, const std::string& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char kTail[] = "</PRE></FONT>\r\n</BODY>\r\n</HTML>";

}  // namespace

int main() {
  // Bytes as written: a line feed is CR LF once, never CR CR LF.
  DeleteFileW(L"log.html");
  Write("log.html", "an older log\r\n");
  LogFile first;
  Check(first.Open("log.html", LOG_HTML), "the log replaces an older one");
  first.Write(COLOUR_OK, "one\ntwo");
  std::string page = Read("log.html");
  Check(page.find("older") == std::string::npos, "the older log is gone");
  Check(page.find("\r\r") == std::string::npos, "no doubled CR");
  Check(page.find("one\r\ntwo") != std::string::npos, "the message's line feed is CR LF");
  Check(EndsWith(page, kTail), "the page is closed after the line");

  // A second log in the same folder takes the name; the first one's lines go nowhere.
  LogFile second;
  Check(second.Open("log.html", LOG_HTML), "a second log takes the name");
  first.Write(COLOUR_FAIL, "into the replaced log");
  second.Write(COLOUR_INFO, "into the second log");
  page = Read("log.html");
  Check(page.find("replaced") == std::string::npos, "a replaced log takes no lines");
  Check(page.find("second log") != std::string::npos, "the second log takes its lines");

  // A file put in the log's place takes no lines, whatever it ends with.
  const std::string stranger = "someone else's</BODY>\r\n</HTML>";
  Check(MoveFileExW(L"log.html", L"kept.html", MOVEFILE_REPLACE_EXISTING) != 0, "moved away");
  Write("log.html", stranger);
  second.Write(COLOUR_INFO, "into a stranger");
  Check(Read("log.html") == stranger, "a file in the log's place takes no lines");
  Check(Read("kept.html").find("stranger") == std::string::npos, "nor does the moved log");

  // A read-only log is not the program's to replace.
  DeleteFileW(L"log.html");
  Write("log.html", "read-only\r\n");
  SetFileAttributesW(L"log.html", FILE_ATTRIBUTE_READONLY);
  LogFile third;
  Check(!third.Open("log.html", LOG_HTML), "a read-only log is not taken over");
  Check(Read("log.html") == "read-only\r\n", "a read-only log keeps its bytes");
  SetFileAttributesW(L"log.html", FILE_ATTRIBUTE_NORMAL);

  return failures == 0 ? 0 : 1;
}
