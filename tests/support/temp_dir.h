// A fresh temporary working directory for a test; the old one is restored afterwards.
#pragma once

#include <string>

namespace testing_support {

class TempWorkingDirectory {
 public:
  TempWorkingDirectory();
  ~TempWorkingDirectory();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// The whole content of a file ("" when it can't be read).
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A log's content with the varying parts replaced: the start line's date and time become
// "MM/DD/YYYY at HH:MM:SS" and every line's stamp "<PRE>HH:MM:SS".
std::string MaskLogTimes(const std::string& log);

}  // namespace testing_support
