#include "log/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using testing_support::FileExists;
using testing_support::MaskLogTimes;
using testing_support::ReadFile;
using testing_support::TempWorkingDirectory;

namespace {

const std::string kHeader =
    "<HTML>\r\n"
    "<TITLE>Log Started on MM/DD/YYYY at HH:MM:SS</TITLE>\r\n"
    "<BODY BGCOLOR = 000000>\r\n"
    "<FONT COLOR = FFFFFF>Log Started on MM/DD/YYYY at HH:MM:SS</FONT><BR><BR>\r\n";
const std::string kTail = "</BODY>\r\n</HTML>";

std::string Line(const std::string& colour, const std::string& message) {
  return "<FONT COLOR = \"" + colour + "\"><PRE>HH:MM:SS     " + message + "</PRE></FONT>\r\n";
}

}  // namespace

TEST(LogFile, OpenAloneWritesTheHeaderWithTheStartLineTwice) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  std::string raw = ReadFile("log.html");
  EXPECT_EQ(MaskLogTimes(raw), kHeader + kTail);
  // The real start line carries the real date: the same text stands in the title and the body.
  size_t title = raw.find("<TITLE>") + 7;
  size_t body = raw.find("FFFFFF>") + 7;
  EXPECT_EQ(raw.substr(title, 37), raw.substr(body, 37));
}

// The start line and each line's stamp are the local time of the moment they were written: the
// month before the day, minutes where the minutes go. The case runs in a time zone of its own,
// half or three quarters of an hour off UTC and chosen so that there the day is not the month's
// number and the minute is not either: a swapped day and month, the month printed for the
// minutes, or the time in UTC all show.
class LogTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    oldTz = tz ? tz : "";
    hadTz = tz != nullptr;
    time_t now = time(nullptr);
    for (int hours = -11; hours <= 13 && !offset; ++hours)
      for (int minutes : {30, 45}) {
        int candidate = hours * 60 + (hours < 0 ? -minutes : minutes);
        // Both now and two minutes on, so that the case may cross into the next minute.
        if (Telling(now, candidate) && Telling(now + 120, candidate)) {
          offset = candidate;
          break;
        }
      }
    ASSERT_NE(offset, 0);
    char zone[32];
    int east = offset < 0 ? -offset : offset;
    // POSIX counts the offset west of UTC: "CRS-5:30" is five and a half hours east.
    std::snprintf(zone, sizeof zone, "CRS%c%d:%02d", offset < 0 ? '+' : '-', east / 60, east % 60);
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // The fields of time t in the zone `offset` minutes east of UTC, worked out from UTC.
  static struct tm Fields(time_t t, int offsetMinutes) {
    time_t shifted = t + offsetMinutes * 60;
    struct tm fields;
    gmtime_r(&shifted, &fields);
    return fields;
  }
  static bool Telling(time_t t, int offsetMinutes) {
    struct tm f = Fields(t, offsetMinutes);
    return f.tm_mday != f.tm_mon + 1 && f.tm_min != f.tm_mon + 1;
  }
  // Every start line ("MM/DD/YYYY at HH:MM:SS") or stamp ("HH:MM:SS") of a second from `from`
  // to `to`.
  std::vector<std::string> Moments(time_t from, time_t to, bool withDate) const {
    std::vector<std::string> moments;
    for (time_t t = from; t <= to; ++t) {
      struct tm f = Fields(t, offset);
      char text[64];
      if (withDate)
        std::snprintf(text, sizeof text, "%02d/%02d/%04d at %02d:%02d:%02d", f.tm_mon + 1,
                      f.tm_mday, f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec);
      else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
      moments.push_back(text);
    }
    return moments;
  }
  static std::string After(const std::string& text, const std::string& mark, size_t length) {
    size_t at = text.find(mark);
    return at == std::string::npos ? "" : text.substr(at + mark.size(), length);
  }
  static bool OneOf(const std::string& text, const std::vector<std::string>& moments) {
    return std::find(moments.begin(), moments.end(), text) != moments.end();
  }

  int offset = 0;
  std::string oldTz;
  bool hadTz = false;
};

TEST_F(LogTimes, TheStartLineAndEveryStampAreTheLocalTimeOfTheirWriting) {
  TempWorkingDirectory dir;
  for (int format : {LOG_HTML, LOG_TEXT}) {
    SCOPED_TRACE(format == LOG_HTML ? "HTML" : "text");
    LogFile log;
    time_t opened = time(nullptr);
    ASSERT_TRUE(log.Open("log.html", format));
    time_t written = time(nullptr);
    log.Write(COLOUR_OK, "%s", "OpenGL window created");
    time_t done = time(nullptr);
    std::string raw = ReadFile("log.html");
    std::vector<std::string> starts = Moments(opened, written, true);
    std::string start = After(raw, "Log Started on ", 22);
    EXPECT_TRUE(OneOf(start, starts))
        << "the start line says " << start << ", the local time was " << starts.front();
    if (format == LOG_HTML) {
      EXPECT_EQ(After(raw, "FFFFFF>Log Started on ", 22), start) << "the body's start line";
    }
    std::vector<std::string> stamps = Moments(written, done, false);
    std::string stamp = After(raw, "<PRE>", 8);
    EXPECT_TRUE(OneOf(stamp, stamps))
        << "the line's stamp says " << stamp << ", the local time was " << stamps.front();
  }
}

TEST(LogFile, OneLineCarriesColourStampFiveSpacesAndMessageThenClosingTags) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  log.Write(COLOUR_OK, "%s", "OpenGL window created");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("00FF00", "OpenGL window created") + kTail);
}

TEST(LogFile, ManyLinesKeepTheOrderAndTheExactTail) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  std::string expected = kHeader;
  const char* colours[] = {COLOUR_INFO, COLOUR_OK, COLOUR_FAIL};
  for (int i = 0; i < 50; ++i) {
    log.Write(colours[i % 3], "Line %d", i);
    expected += Line(colours[i % 3], "Line " + std::to_string(i));
  }
  std::string raw = ReadFile("log.html");
  EXPECT_EQ(MaskLogTimes(raw), expected + kTail);
  ASSERT_GE(raw.size(), 18u);
  EXPECT_EQ(raw.substr(raw.size() - 18), "\r\n</BODY>\r\n</HTML>");
}

TEST(LogFile, ALineWithoutAColourGetsAnEmptyColourAttribute) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  log.Write(nullptr, "%s", "Plain");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")), kHeader + Line("", "Plain") + kTail);
}

TEST(LogFile, TextFormatWritesStampTabMessage) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.txt", LOG_TEXT));
  log.Write(COLOUR_OK, "%s", "First");
  log.Write(COLOUR_FAIL, "Second %d", 2);
  EXPECT_EQ(MaskLogTimes(ReadFile("log.txt")),
            "Log Started on MM/DD/YYYY at HH:MM:SS\r\n\r\n"
            "<PRE>HH:MM:SS    \tFirst\r\n"
            "<PRE>HH:MM:SS    \tSecond 2\r\n");
}

TEST(LogFile, UnknownFormatCreatesAnEmptyFileAndWritesNothing) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", 7));
  log.Write(COLOUR_OK, "%s", "Ignored");
  EXPECT_TRUE(FileExists("log.html"));
  EXPECT_EQ(ReadFile("log.html"), "");
}

TEST(LogFile, NeverOpenedWritesNothing) {
  TempWorkingDirectory dir;
  LogFile log;
  log.Write(COLOUR_OK, "%s", "Nothing");
  EXPECT_FALSE(FileExists("log.html"));
}

TEST(LogFile, DeletedLogIsNotRecreatedAndLaterLinesVanish) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  ASSERT_EQ(unlink("log.html"), 0);
  log.Write(COLOUR_OK, "%s", "Lost");
  log.Write(COLOUR_OK, "%s", "Lost too");
  EXPECT_FALSE(FileExists("log.html"));
}

TEST(LogFile, PercentSignsInFinishedTextReachTheFileUnchanged) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  log.Write(COLOUR_INFO, "%s", "100% done, %s %n %d");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("CCCCCC", "100% done, %s %n %d") + kTail);
}

TEST(LogFile, MessageLongerThanTheBufferIsCutAt1023Characters) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  std::string longMessage(3000, 'x');
  log.Write(COLOUR_OK, "%s", longMessage.c_str());
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("00FF00", std::string(1023, 'x')) + kTail);
}

TEST(LogFile, LineFeedsInAMessageAreWrittenAsCrLf) {
  TempWorkingDirectory dir;
  LogFile html;
  ASSERT_TRUE(html.Open("log.html", LOG_HTML));
  html.Write(COLOUR_INFO, "%s", "first\nsecond\n");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("CCCCCC", "first\r\nsecond\r\n") + kTail);
  LogFile text;
  ASSERT_TRUE(text.Open("log.txt", LOG_TEXT));
  text.Write(COLOUR_INFO, "%s", "a\nb");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.txt")),
            "Log Started on MM/DD/YYYY at HH:MM:SS\r\n\r\n<PRE>HH:MM:SS    \ta\r\nb\r\n");
}

TEST(LogFile, ReopeningTruncatesTheOldLog) {
  TempWorkingDirectory dir;
  {
    LogFile first;
    ASSERT_TRUE(first.Open("log.html", LOG_HTML));
    first.Write(COLOUR_OK, "%s", "From the last run");
  }
  LogFile second;
  ASSERT_TRUE(second.Open("log.html", LOG_HTML));
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")), kHeader + kTail);
}

namespace {

// Runs `work` in a child process and kills it with SIGKILL on entering its k-th system call (1 is
// the first), before that call runs. False when the child was done before its k-th call.
bool KillAtSystemCall(int k, const std::function<void()>& work) {
  pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    work();
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int calls = 0, signal = 0;
  bool entering = true;  // system call stops alternate: entry, exit
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    signal = 0;
    if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
      return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the child's own signal, passed on
      continue;
    }
    if (entering && ++calls == k) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return true;
    }
    entering = !entering;
  }
}

struct KilledRun {
  const char* name;
  bool oldLog;  // a log of an earlier run is there when this one starts
  int lines;
  size_t messageLength;
};

}  // namespace

// A log killed at any moment is a whole page: an earlier run's log, or this run's header, some
// whole lines of it and the closing tags (or no file at all before it is first created). Long
// lines take the log past 4096 bytes, where a buffered write would be split in two.
TEST(LogFile, KilledAtAnySystemCallTheLogIsAWholePage) {
  const KilledRun runs[] = {
      {"a fresh directory, short lines", false, 3, 20},
      {"over an earlier run's log", true, 1, 20},
      {"long lines across 4096 bytes", false, 5, 1000},
  };
  for (const KilledRun& run : runs) {
    SCOPED_TRACE(run.name);
    TempWorkingDirectory dir;
    std::vector<std::string> messages;
    for (int i = 0; i < run.lines; ++i)
      messages.push_back(std::string(run.messageLength, static_cast<char>('a' + i)));
    const std::string earlier = "<HTML>\r\nan earlier run's whole log\r\n</BODY>\r\n</HTML>";
    auto work = [&] {
      LogFile log;
      log.Open("log.html", LOG_HTML);
      for (const std::string& message : messages) log.Write(COLOUR_OK, "%s", message.c_str());
    };
    std::vector<std::string> whole;  // the states a reader may find, in order
    std::string page = kHeader;
    whole.push_back(page + kTail);
    for (const std::string& message : messages) {
      page += Line("00FF00", message);
      whole.push_back(page + kTail);
    }
    int kills = 0;
    std::vector<std::string> broken;  // how the broken pages end, one per kill that broke one
    for (int k = 1; k < 100000; ++k) {
      unlink("log.html");
      if (run.oldLog) {
        FILE* old = fopen("log.html", "wb");
        ASSERT_NE(old, nullptr);
        fputs(earlier.c_str(), old);
        fclose(old);
      }
      bool killed = KillAtSystemCall(k, work);
      std::string found = FileExists("log.html") ? MaskLogTimes(ReadFile("log.html")) : "";
      if (!killed) {
        EXPECT_EQ(found, whole.back()) << "the run that was not killed";
        break;
      }
      ++kills;
      bool isWhole = run.oldLog ? found == earlier : !FileExists("log.html");
      for (const std::string& state : whole) isWhole |= found == state;
      if (!isWhole)
        broken.push_back("system call " + std::to_string(k) + ": " + std::to_string(found.size()) +
                         " bytes ending in \"" +
                         found.substr(found.size() > 60 ? found.size() - 60 : 0) + "\"");
    }
    std::string shown;
    for (const std::string& b : broken) shown += b + "\n";
    EXPECT_TRUE(broken.empty()) << broken.size() << " of " << kills
                                << " kills left a broken page:\n"
                                << shown;
    EXPECT_GT(kills, 2 * run.lines) << "every line's calls were reached";
    if (run.messageLength > 500) {
      EXPECT_GT(whole.back().size(), 4096u + 1000u);
    }
  }
}

namespace {

void WriteFile(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(content.data(), 1, content.size(), file);
  fclose(file);
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs `work` in a child process, as `nobody` when the test runs as root (so that the
// directory's permissions bind it); its exit status, or -1 when it did not end by itself within
// `limit` seconds (it is killed then) or could not be run.
int InChild(const std::function<int()>& work, bool asNobody = false, unsigned limit = 30) {
  pid_t child = fork();
  if (child == 0) {
    alarm(limit);
    if (asNobody && getuid() == 0) {
      struct passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
    }
    _exit(work());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

const std::string kVictim = "someone's file, not the log\n";

struct FreshNameCase {
  const char* name;
  std::function<void()> plant;  // puts something at log.html.new (or log.html)
};

}  // namespace

// The header's own file is made afresh: whatever stands at its name is never opened, followed or
// waited on, and the log that results is an ordinary file of this run.
TEST(LogFile, WhatStandsAtTheHeadersNameIsReplacedNeverWrittenThrough) {
  const FreshNameCase cases[] = {
      {"a symlink to someone's file", [] { ASSERT_EQ(symlink("victim.txt", "log.html.new"), 0); }},
      {"a hard link to someone's file", [] { ASSERT_EQ(link("victim.txt", "log.html.new"), 0); }},
      {"a symlink to nowhere", [] { ASSERT_EQ(symlink("elsewhere.txt", "log.html.new"), 0); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("log.html.new", 0644), 0); }},
      {"a symlink as the old log", [] { ASSERT_EQ(symlink("victim.txt", "log.html"), 0); }},
  };
  for (const FreshNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkingDirectory dir;
    WriteFile("victim.txt", kVictim);
    c.plant();
    int opened = InChild([] {
      LogFile log;
      if (!log.Open("log.html", LOG_HTML)) return 2;
      log.Write(COLOUR_OK, "%s", "OpenGL window created");
      return 0;
    });
    EXPECT_EQ(opened, 0) << "the log opens (-1: it hung or died)";
    EXPECT_EQ(ReadFile("victim.txt"), kVictim);
    EXPECT_FALSE(FileExists("elsewhere.txt"));
    EXPECT_FALSE(IsSymlink("log.html"));
    EXPECT_FALSE(FileExists("log.html.new"));
    EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
              kHeader + Line("00FF00", "OpenGL window created") + kTail);
    struct stat st;
    ASSERT_EQ(lstat("log.html", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

namespace {

struct SwapCase {
  const char* name;
  std::function<void()> swap;  // done between two lines
  bool logStays;               // the log as written so far is still at its name
};

}  // namespace

// Once open, the log takes lines only into the file it created, at the end it wrote there: a file
// put in its place, a symlink, a FIFO or a log whose end was changed from outside takes nothing.
TEST(LogFile, LinesGoIntoThisRunsLogOnly) {
  // Notes that even end as a log does: only the file's identity tells them apart.
  const std::string notes = "<HTML>\r\nsomeone's notes\r\n</BODY>\r\n</HTML>";
  const SwapCase cases[] = {
      {"another file moved to its name", [&] { ASSERT_EQ(rename("notes.txt", "log.html"), 0); },
       false},
      {"a symlink to another file put there",
       [] {
         ASSERT_EQ(unlink("log.html"), 0);
         ASSERT_EQ(symlink("notes.txt", "log.html"), 0);
       },
       false},
      {"a FIFO put there",
       [] {
         ASSERT_EQ(unlink("log.html"), 0);
         ASSERT_EQ(mkfifo("log.html", 0644), 0);
       },
       false},
      {"its end written over from outside",
       [] {
         int fd = open("log.html", O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "tail", 4), 4);
         close(fd);
       },
       true},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkingDirectory dir;
    WriteFile("notes.txt", notes);
    int ended = InChild([&] {
      LogFile log;
      if (!log.Open("log.html", LOG_HTML)) return 2;
      log.Write(COLOUR_OK, "%s", "Before");
      c.swap();
      log.Write(COLOUR_INFO, "%s", "After");
      log.Write(COLOUR_INFO, "%s", "After again");
      return 0;
    });
    EXPECT_EQ(ended, 0) << "the run ends (-1: it hung or died)";
    if (c.logStays) {
      EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
                kHeader + Line("00FF00", "Before") + kTail + "tail");
    } else {
      struct stat st;
      ASSERT_EQ(lstat("log.html", &st), 0);
      if (!S_ISFIFO(st.st_mode)) {
        EXPECT_EQ(ReadFile("log.html"), notes);
      }
    }
    if (FileExists("notes.txt")) {
      EXPECT_EQ(ReadFile("notes.txt"), notes);
    }
  }
}

namespace {

struct NoNewFileCase {
  const char* name;
  std::function<void()> plant;  // what stands at log.html
  bool logged;                  // this run's log is written into it
};

}  // namespace

// A directory that takes no new file (another user's, or read-only) with a log in it that this
// user may write: the log is rewritten in place, as a truncating open would, and holds the whole
// run. Never through a symlink, and never a file that has another name too.
TEST(LogFile, WhereTheDirectoryTakesNoNewFileAWritableLogIsRewrittenInPlace) {
  const NoNewFileCase cases[] = {
      {"a writable log of its own", [] { WriteFile("log.html", "an earlier run's log\r\n"); },
       true},
      {"a log that is a hard link to someone's file",
       [] { ASSERT_EQ(link("victim.txt", "log.html"), 0); }, false},
      {"a log that is a symlink to someone's file",
       [] { ASSERT_EQ(symlink("victim.txt", "log.html"), 0); }, false},
  };
  for (const NoNewFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkingDirectory dir;
    WriteFile("victim.txt", kVictim);
    ASSERT_EQ(chmod("victim.txt", 0666), 0);
    c.plant();
    if (!IsSymlink("log.html")) {
      ASSERT_EQ(chmod("log.html", 0666), 0);
    }
    ino_t before = Inode("log.html");
    // Read and search only, for this user (the test's own user runs as nobody when it is root).
    ASSERT_EQ(chmod(".", getuid() == 0 ? 0755 : 0555), 0);
    int opened = InChild(
        [] {
          LogFile log;
          if (!log.Open("log.html", LOG_HTML)) return 2;
          log.Write(COLOUR_OK, "%s", "OpenGL window created");
          log.Write(COLOUR_INFO, "%s", "Shutting Down Log");
          return 0;
        },
        true);
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(opened, c.logged ? 0 : 2);
    EXPECT_EQ(ReadFile("victim.txt"), kVictim);
    EXPECT_EQ(Inode("log.html"), before) << "the same file, not a new one";
    if (c.logged) {
      EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
                kHeader + Line("00FF00", "OpenGL window created") +
                    Line("CCCCCC", "Shutting Down Log") + kTail);
    }
    EXPECT_FALSE(FileExists("log.html.new"));
  }
}

TEST(LogFile, ALogThatCannotBeWrittenIsNotReplaced) {
  TempWorkingDirectory dir;
  const std::string old = "an earlier run's log, kept read-only\r\n";
  WriteFile("log.html", old);
  ASSERT_EQ(chmod("log.html", 0444), 0);
  ASSERT_EQ(chmod(".", 0777), 0);  // the directory would take a new file
  int opened = InChild(
      [] {
        LogFile log;
        return log.Open("log.html", LOG_HTML) ? 0 : 2;
      },
      true);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(ReadFile("log.html"), old);
}

namespace {

// What `work` says on stderr, run in a child whose stderr is the file `path`; its exit status.
int SayingInChild(const std::string& path, const std::function<int()>& work) {
  return InChild([&] {
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 2) != 2) return 98;
    return work();
  });
}

}  // namespace

// A log that cannot be made is said once on stderr, with the file and the reason; its lines are
// dropped without a word more, and nothing else is touched.
TEST(LogFile, LogThatCannotBeCreatedIsSaidOnceOnStderr) {
  TempWorkingDirectory dir;
  ASSERT_EQ(mkdir("log.html", 0755), 0);  // a directory stands where the file would go
  int ended = SayingInChild(dir.File("stderr.txt"), [] {
    LogFile log;
    if (log.Open("log.html", LOG_HTML)) return 1;
    log.Write(COLOUR_FAIL, "%s", "Nobody hears this");
    log.Write(COLOUR_FAIL, "%s", "Nor this");
    return 0;
  });
  EXPECT_EQ(ended, 0);
  std::string said = ReadFile("stderr.txt");
  EXPECT_EQ(said.rfind("The log \"log.html\" cannot be written: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  struct stat st;
  ASSERT_EQ(stat("log.html", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(FileExists("log.html.new")) << "the header's own file is not left behind";
}

// Every line needs no descriptor of its own: with none left after the log is opened, each line
// still reaches it.
TEST(LogFile, LinesStillReachTheLogWithNoFileDescriptorLeft) {
  TempWorkingDirectory dir;
  int ended = InChild([] {
    LogFile log;
    if (!log.Open("log.html", LOG_HTML)) return 2;
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) != -1) highest = fd;
    for (int fd = 0; fd < highest; ++fd)  // every gap below the highest taken
      if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) < 0) return 3;
    struct rlimit none = {static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) return 4;
    if (open("/dev/null", O_RDONLY) >= 0) return 5;  // none left indeed
    log.Write(COLOUR_OK, "%s", "First");
    log.Write(COLOUR_INFO, "%s", "Second");
    return 0;
  });
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("00FF00", "First") + Line("CCCCCC", "Second") + kTail);
}

// Under a file size limit (`ulimit -f`), a line that would take the log past it is not written,
// not even in part, and SIGXFSZ does not end the process: the page stays whole, the lines before
// are kept, later shorter lines that fit still go in, and stderr says so once.
TEST(LogFile, ALineThatDoesNotFitUnderTheFileSizeLimitIsNotWritten) {
  TempWorkingDirectory dir;
  const std::string big(400, 'b');
  int ended = SayingInChild(dir.File("stderr.txt"), [&] {
    LogFile log;
    if (!log.Open("log.html", LOG_HTML)) return 2;
    log.Write(COLOUR_OK, "%s", "Fits");
    struct stat st;
    if (stat("log.html", &st) != 0) return 3;
    // Room for a short line more, not for the long one.
    rlim_t room = static_cast<rlim_t>(st.st_size) + 100;
    struct rlimit limit = {room, room};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    log.Write(COLOUR_FAIL, "%s", big.c_str());
    log.Write(COLOUR_INFO, "%s", "Short");
    log.Write(COLOUR_FAIL, "%s", big.c_str());
    return 0;
  });
  EXPECT_EQ(ended, 0) << "the process ends as it would (-1: a signal ended it)";
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("00FF00", "Fits") + Line("CCCCCC", "Short") + kTail);
  EXPECT_EQ(ReadFile("stderr.txt"), "The log \"log.html\" cannot be written: File too large\n");
}
