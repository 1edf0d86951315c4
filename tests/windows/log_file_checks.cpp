// The log's file rules on Windows, run under Wine by tests/e2e/wine_comparison.sh: the bytes as
// written (no text mode), the header's replace of an old log, a file put in the log's place that
// takes no lines, a read-only log left alone, writes that come back short going on where they
// stopped, and a symbolic link (and a junction, where Wine makes one) at the log's name replaced
// with what it points to untouched. Prints a line per failed check (and a note for what this Wine
// cannot set up); exit status 1 after a failed check.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "log/log_file_win32.h"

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

// Every digit as 0: two logs written seconds apart then read the same.
std::string Masked(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '0';
  return text;
}

// A write that takes at most 5 bytes of what it is given, as a short write does.
int shortWrites = 0;
BOOL WINAPI ShortWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                           LPOVERLAPPED at) {
  if (size > 5) {
    size = 5;
    ++shortWrites;
  }
  return WriteFile(file, data, size, written, at);
}

// A log opened where log.html is a link to target.html (holding "someone's file"): the link is
// replaced by a plain file with the log's lines, the target keeps its bytes.
void CheckLinkReplaced(const std::string& what) {
  LogFile linked;
  Check(linked.Open("log.html", LOG_HTML), (what + ": the log takes the link's name").c_str());
  linked.Write(COLOUR_OK, "into the log, not the link's target");
  DWORD attributes = GetFileAttributesW(L"log.html");
  Check(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT),
        (what + ": the link was replaced by a plain file").c_str());
  Check(Read("target.html") == "someone's file\r\n",
        (what + ": the link's target keeps its bytes").c_str());
  Check(Read("log.html").find("not the link's target") != std::string::npos,
        (what + ": the log has its line").c_str());
}

bool IsReparsePoint(const wchar_t* name) {
  DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A junction: the directory `name` made a mount point for the directory `target` (an absolute
// path). False where the file system or Wine takes none.
bool MakeJunction(const wchar_t* name, const std::wstring& target) {
  if (!CreateDirectoryW(name, nullptr)) return false;
  HANDLE dir = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  // The mount point's reparse data: the substitute name (\??\ and the path) and an empty print
  // name, each null-terminated.
  std::wstring substitute = L"\\??\\" + target;
  std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + 2) * 2);
  auto put16 = [&](size_t at, unsigned v) {
    buffer[at] = static_cast<unsigned char>(v);
    buffer[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  const DWORD kMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  buffer[0] = kMountPoint & 0xFF;
  buffer[1] = (kMountPoint >> 8) & 0xFF;
  buffer[2] = (kMountPoint >> 16) & 0xFF;
  buffer[3] = (kMountPoint >> 24) & 0xFF;
  put16(4, static_cast<unsigned>(buffer.size() - 8));      // data length
  put16(8, 0);                                             // substitute name offset
  put16(10, static_cast<unsigned>(substitute.size() * 2));  // and length
  put16(12, static_cast<unsigned>(substitute.size() * 2 + 2));  // print name offset
  put16(14, 0);                                                // and length
  std::memcpy(&buffer[16], substitute.c_str(), (substitute.size() + 1) * 2);
  DWORD returned = 0;
  const DWORD kSetReparsePoint = 0x000900A4;  // FSCTL_SET_REPARSE_POINT
  BOOL made = DeviceIoControl(dir, kSetReparsePoint, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(dir);
  if (!made) RemoveDirectoryW(name);
  return made != 0;
}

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

  // Writes that come back short go on right after what they took: the page is the one whole
  // writes make.
  DeleteFileW(L"log.html");
  DeleteFileW(L"whole.html");
  {
    const std::string message(300, 'x');
    LogFile whole;
    Check(whole.Open("whole.html", LOG_HTML), "a log with whole writes");
    whole.Write(COLOUR_OK, "%s", message.c_str());
    whole.Write(COLOUR_INFO, "and a second line");
    log_io::writeFileCall = ShortWriteFile;
    LogFile pieces;
    Check(pieces.Open("log.html", LOG_HTML), "a log whose writes come back short");
    pieces.Write(COLOUR_OK, "%s", message.c_str());
    pieces.Write(COLOUR_INFO, "and a second line");
    log_io::writeFileCall = WriteFile;
    Check(shortWrites > 60, "the writes came back short");
    Check(Masked(Read("log.html")) == Masked(Read("whole.html")),
          "short writes make the same page as whole ones");
  }

  // A symbolic link at the log's name is replaced by the log; what it points to keeps its bytes.
  // Made by CreateSymbolicLinkW where that makes one (this Wine's returns success and makes
  // nothing), and by the test script as a link of the file system Wine runs on, in linked\.
  DeleteFileW(L"log.html");
  Write("target.html", "someone's file\r\n");
  const DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  bool made = CreateSymbolicLinkW(L"log.html", L"target.html", kUnprivileged) ||
              CreateSymbolicLinkW(L"log.html", L"target.html", 0);
  if (!made || !IsReparsePoint(L"log.html"))
    std::printf("note: this Wine made no symbolic link with CreateSymbolicLinkW\n");
  else
    CheckLinkReplaced("a symbolic link");
  if (!SetCurrentDirectoryW(L"linked")) {
    Check(false, "the script's folder linked\\ with its link log.html -> target.html is there");
  } else {
    CheckLinkReplaced("the file system's symbolic link");
    SetCurrentDirectoryW(L"..");
  }

  // A junction at the log's name, to a folder: replaced too, the folder untouched.
  DeleteFileW(L"log.html");
  CreateDirectoryW(L"folder", nullptr);
  Write("folder\\inside.txt", "inside\r\n");
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  if (n == 0 || n >= MAX_PATH || !MakeJunction(L"log.html", std::wstring(here) + L"\\folder")) {
    std::printf("note: this Wine made no junction; that check was left out\n");
  } else {
    LogFile junction;
    Check(junction.Open("log.html", LOG_HTML), "the log takes the junction's name");
    junction.Write(COLOUR_OK, "past the junction");
    Check(!IsReparsePoint(L"log.html") &&
              !(GetFileAttributesW(L"log.html") & FILE_ATTRIBUTE_DIRECTORY),
          "the junction was replaced by a plain file");
    Check(Read("folder\\inside.txt") == "inside\r\n", "the junction's folder keeps its file");
    Check(Read("log.html").find("past the junction") != std::string::npos,
          "the log has its line");
  }

  return failures == 0 ? 0 : 1;
}
