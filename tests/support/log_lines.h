// The coloured lines of an HTML log, with their time stamps left out.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct LogLine {
  std::string colour;
  std::string message;
  bool operator==(const LogLine& other) const {
    return colour == other.colour && message == other.message;
  }
};

std::ostream& operator<<(std::ostream& out, const LogLine& line);

// Every "<FONT COLOR = ...><PRE>HH:MM:SS     message</PRE></FONT>" line of the log, in order.
std::vector<LogLine> ReadLogLines(const std::string& path);

}  // namespace testing_support
