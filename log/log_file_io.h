// The file calls under the log, one small backend each for POSIX and Windows: log_file_posix.cpp
// and log_file_win32.cpp. The log's format and the order of its steps are log_file.cpp's; these
// calls only reach the file system, never through a link, always in binary, at explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace log_io {

// An open file; kNoFile when a call could not open one.
using File = std::intptr_t;
constexpr File kNoFile = -1;

// Names one file for as long as it exists, whatever names it has: device and inode, or volume
// serial number and file index.
struct FileId {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  bool operator==(const FileId& other) const {
    return volume == other.volume && index == other.index;
  }
};

struct FileInfo {
  FileId id;
  bool regular = false;  // a plain file: no directory, link, FIFO or device
  unsigned long links = 0;
  unsigned long long size = 0;
};

// What stands at a name, the name itself looked at (a link is not followed).
enum class AtName { kNothingOrOther, kWritableFile, kReadOnlyFile };
AtName LookAt(const std::string& path);

// Removes whatever has the name, then makes it a new, empty file, open for reading and writing,
// failing when something was put there in between.
File CreateNew(const std::string& path);
// Opens what has the name for reading and writing, never through a link and never waiting on a
// FIFO or a device.
File OpenExisting(const std::string& path);
bool Describe(File file, FileInfo* info);
// The same of what stands at a name, the name itself looked at (a link is not followed); false
// when nothing does.
bool DescribeName(const std::string& path, FileInfo* info);
// Whole or nothing: false when the file took less.
bool WriteAt(File file, const std::string& data, unsigned long long at);
bool ReadAt(File file, char* buffer, std::size_t size, unsigned long long at);
bool Truncate(File file);
bool Close(File file);
// Gives `from` the name `to` in one step, replacing what had it.
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path);

bool LocalNow(std::tm* local);

// Where a log named `name` goes when the working folder cannot take it: on Windows, in the user's
// local application-data folder for the program (%LOCALAPPDATA%\catmull-rom-spline, made when
// missing); "" where there is no such place (POSIX, where the log stays in the working folder, or
// a folder whose name the ANSI code page cannot hold).
std::string ElsewhereForTheLog(const std::string& name);

// Why the last of these calls failed, in the system's words.
std::string LastError();

// Whether the log keeps its file open for the run (POSIX: a line then needs no descriptor of its
// own), or opens it for each line (Windows, where a file held open keeps a later run's log from
// taking its name).
bool KeepOpenForTheRun();

}  // namespace log_io
