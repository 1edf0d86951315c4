// The log's file calls on Windows. Names are taken in the ANSI code page, as the program's other
// strings are; files are opened with every sharing mode, as a POSIX open shares, and never
// through a reparse point (a symbolic link or a junction is looked at, never followed).
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "log/log_file_io.h"
#include "log/log_file_win32.h"

namespace log_io {

WriteFileCall writeFileCall = WriteFile;

namespace {

std::wstring Wide(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

HANDLE Handle(File file) {
  return reinterpret_cast<HANDLE>(file);
}

File Opened(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<File>(handle);
}

// The program's own folder in the user's local application data.
const char kProgramFolder[] = "catmull-rom-spline";

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Plain(DWORD attributes) {
  return (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

OVERLAPPED At(unsigned long long offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

AtName LookAt(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !Plain(attributes)) return AtName::kNothingOrOther;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? AtName::kReadOnlyFile : AtName::kWritableFile;
}

File CreateNew(const std::string& path) {
  std::wstring name = Wide(path);
  // DeleteFileW removes a symbolic link itself, never what it points to.
  DeleteFileW(name.c_str());
  return Opened(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
}

File OpenExisting(const std::string& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open; a reparse point opens as
  // itself, and Describe then says it is no plain file.
  return Opened(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool Describe(File file, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(Handle(file), &about)) return false;
  info->id.volume = about.dwVolumeSerialNumber;
  info->id.index =
      (static_cast<unsigned long long>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
  info->regular = Plain(about.dwFileAttributes) && GetFileType(Handle(file)) == FILE_TYPE_DISK;
  info->links = about.nNumberOfLinks;
  info->size = (static_cast<unsigned long long>(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
  return true;
}

bool DescribeName(const std::string& path, FileInfo* info) {
  // Only an open handle tells a file's index: the name is opened for nothing but that.
  HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool described = Describe(Opened(handle), info);
  CloseHandle(handle);
  return described;
}

bool WriteAt(File file, const std::string& data, unsigned long long at) {
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED where = At(at + done);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    // A write may take less than it is given; the rest goes on right after what it took.
    if (!writeFileCall(Handle(file), data.data() + done, chunk, &n, &where) || n == 0)
      return false;
    done += n;
  }
  return true;
}

bool ReadAt(File file, char* buffer, std::size_t size, unsigned long long at) {
  OVERLAPPED where = At(at);
  DWORD n = 0;
  return ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &n, &where) && n == size;
}

bool Truncate(File file) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN) && SetEndOfFile(Handle(file));
}

bool Close(File file) {
  return CloseHandle(Handle(file)) != 0;
}

bool Replace(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void Remove(const std::string& path) {
  DeleteFileW(Wide(path).c_str());
}

bool LocalNow(std::tm* local) {
  time_t now = time(nullptr);
  return localtime_s(local, &now) == 0;
}

bool KeepOpenForTheRun() {
  return false;
}

std::string LastError() {
  DWORD error = GetLastError();
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  return n ? std::string(text, n) : "error " + std::to_string(error);
}

std::string ElsewhereForTheLog(const std::string& name) {
  wchar_t base[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::wstring folder = std::wstring(base, n) + L"\\" + Wide(kProgramFolder);
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::string();
  // The log's names are ANSI, as the program's other strings are: a folder the code page cannot
  // spell is no place for it.
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, nullptr, 0,
                                 nullptr, &lossy);
  if (size <= 0 || lossy) return std::string();
  std::string ansi(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, &ansi[0], size, nullptr,
                      nullptr);
  ansi.resize(static_cast<size_t>(size - 1));
  return ansi + "\\" + name;
}

}  // namespace log_io
