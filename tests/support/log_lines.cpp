/*
 * Picks the coloured lines out of an HTML log by plain text search, so tests can compare colour
 * and message without the time. ReadLogLines walks the text from one opening tag to the next and
 * keeps a line only if IsStamp finds a time after its colour; an empty or unreadable file gives no
 * lines.
 */
#include "support/log_lines.h"

#include <cctype>

#include "support/temp_dir.h"

namespace testing_support {

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.colour << ", \"" << line.message << "\"}";
}

namespace {

// "HH:MM:SS" followed by five spaces.
bool IsStamp(const std::string& text, size_t at) {
  static const char pattern[] = "99:99:99     ";
  for (size_t i = 0; pattern[i]; ++i) {
    if (at + i >= text.size()) return false;
    char c = text[at + i];
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != pattern[i])
      return false;
  }
  return true;
}

}  // namespace

std::vector<LogLine> ReadLogLines(const std::string& path) {
  const std::string open = "<FONT COLOR = \"", close = "</PRE></FONT>\r\n";
  std::string text = ReadFile(path);
  std::vector<LogLine> lines;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    // colour, then "\"><PRE>", the stamp and the message
    size_t colourEnd = text.find("\"><PRE>", at);
    if (colourEnd == std::string::npos) break;
    // Skips the 7 characters of "><PRE> with its leading quote.
    size_t stamp = colourEnd + 7;
    size_t end = text.find(close, stamp);
    // at already lies past this opening tag, so the next search moves on.
    if (end == std::string::npos || !IsStamp(text, stamp)) continue;
    // 8 characters of time and 5 spaces.
    size_t message = stamp + 13;
    lines.push_back({text.substr(at, colourEnd - at), text.substr(message, end - message)});
    at = end;
  }
  return lines;
}

}  // namespace testing_support
