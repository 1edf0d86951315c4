#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace testing_support {

TempWorkingDirectory::TempWorkingDirectory() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  char pattern[] = "/tmp/crs-test-XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

TempWorkingDirectory::~TempWorkingDirectory() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string MaskLogTimes(const std::string& log) {
  static const std::regex start("[0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}");
  static const std::regex stamp("<PRE>[0-9]{2}:[0-9]{2}:[0-9]{2}");
  std::string masked = std::regex_replace(log, start, "MM/DD/YYYY at HH:MM:SS");
  return std::regex_replace(masked, stamp, "<PRE>HH:MM:SS");
}

}  // namespace testing_support
