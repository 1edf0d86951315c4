/*
 * Gives a test a working directory of its own and offers small helpers for reading files and
 * comparing logs. The constructor remembers the old directory before it enters the new one, and
 * the destructor goes back before it deletes. The working directory belongs to the whole process,
 * so nested objects must end in reverse order.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempWorkingDirectory::TempWorkingDirectory() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/crs-test-XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

TempWorkingDirectory::~TempWorkingDirectory() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  if (!path_.empty()) {
    std::error_code ignored;
    // A test may have taken away the directory's permissions; without the owner's, its content
    // couldn't be listed and removed. The error_code overloads keep file system errors from
    // throwing out of the destructor.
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

namespace {

// True when text[at..] matches pattern, where '9' stands for any digit.
bool MatchesAt(const std::string& text, size_t at, const char* pattern) {
  for (size_t i = 0; pattern[i]; ++i) {
    if (at + i >= text.size()) return false;
    char c = text[at + i];
    if (pattern[i] == '9' ? !(c >= '0' && c <= '9') : c != pattern[i]) return false;
  }
  return true;
}

}  // namespace

std::string MaskLogTimes(const std::string& log) {
  static const char kStart[] = "99/99/9999 at 99:99:99";
  static const char kStamp[] = "<PRE>99:99:99";
  std::string masked;
  for (size_t at = 0; at < log.size();) {
    if (MatchesAt(log, at, kStart)) {
      masked += "MM/DD/YYYY at HH:MM:SS";
      // sizeof counts the terminating zero, hence the - 1: 22 characters are skipped.
      at += sizeof kStart - 1;
    } else if (MatchesAt(log, at, kStamp)) {
      masked += "<PRE>HH:MM:SS";
      at += sizeof kStamp - 1;
    } else {
      masked += log[at++];
    }
  }
  return masked;
}

}  // namespace testing_support
