/*
 * Checks LogFile by writing real files and comparing their full text with an expected page. Clock
 * values differ from run to run, so MaskLogTimes turns them into fixed placeholders before the
 * comparison, and kHeader, Line and kTail build the expected side with the same placeholders. The
 * files are read while the LogFile is still alive, so an HTML log must already end in its closing
 * tags after Open and after each Write. The last test repeats a run in a child process, killing it
 * one system call later each time, to show that no half-written page can be seen.
 */
#include "log/log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using testing_support::FileExists;
using testing_support::MaskLogTimes;
using testing_support::ReadFile;
using testing_support::TempWorkingDirectory;

namespace {

// Placeholders stand where MaskLogTimes puts them. The line ends are CR LF and are compared byte
// for byte.
const std::string kHeader =
    "<HTML>\r\n"
    "<TITLE>Log Started on MM/DD/YYYY at HH:MM:SS</TITLE>\r\n"
    "<BODY BGCOLOR = 000000>\r\n"
    "<FONT COLOR = FFFFFF>Log Started on MM/DD/YYYY at HH:MM:SS</FONT><BR><BR>\r\n";
const std::string kTail = "</BODY>\r\n</HTML>";

// Builds one expected HTML log line. The colour goes between the quotes as given, so an empty
// string yields COLOR = "".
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
  // Both markers are 7 characters long, so adding 7 lands on the first character of the start
  // line.
  size_t body = raw.find("FFFFFF>") + 7;
  // 37 is the length of the start line: 15 for "Log Started on ", 10 for the date, 4 for " at "
  // and 8 for the time.
  EXPECT_EQ(raw.substr(title, 37), raw.substr(body, 37));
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
  // Cycling through three colours shows that a line's colour does not carry over to the next one.
  for (int i = 0; i < 50; ++i) {
    log.Write(colours[i % 3], "Line %d", i);
    expected += Line(colours[i % 3], "Line " + std::to_string(i));
  }
  std::string raw = ReadFile("log.html");
  EXPECT_EQ(MaskLogTimes(raw), expected + kTail);
  // Without this guard, size() - 18 would wrap around to a huge unsigned value on a short file.
  ASSERT_GE(raw.size(), 18u);
  EXPECT_EQ(raw.substr(raw.size() - 18), "\r\n</BODY>\r\n</HTML>");
}

TEST(LogFile, ColourMayBeMissing) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  // A null colour must not suppress the line; it comes out with an empty colour attribute.
  log.Write(nullptr, "%s", "Plain");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")), kHeader + Line("", "Plain") + kTail);
}

TEST(LogFile, TextFormatWritesStampTabMessage) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.txt", LOG_TEXT));
  log.Write(COLOUR_OK, "%s", "First");
  log.Write(COLOUR_FAIL, "Second %d", 2);
  // The text format has no closing tags and drops the colour. Four spaces and a tab follow the
  // stamp, where HTML has five spaces.
  EXPECT_EQ(MaskLogTimes(ReadFile("log.txt")),
            "Log Started on MM/DD/YYYY at HH:MM:SS\r\n\r\n"
            "<PRE>HH:MM:SS    \tFirst\r\n"
            "<PRE>HH:MM:SS    \tSecond 2\r\n");
}

TEST(LogFile, UnknownFormatCreatesAnEmptyFileAndWritesNothing) {
  TempWorkingDirectory dir;
  LogFile log;
  // Open succeeds even for a format it does not know, so the return value alone does not tell that
  // lines will be written.
  ASSERT_TRUE(log.Open("log.html", 7));
  log.Write(COLOUR_OK, "%s", "Ignored");
  EXPECT_TRUE(FileExists("log.html"));
  EXPECT_EQ(ReadFile("log.html"), "");
}

TEST(LogFile, LogThatCannotBeCreatedStaysSilent) {
  TempWorkingDirectory dir;
  ASSERT_EQ(mkdir("log.html", 0755), 0);  // a directory stands where the file would go
  LogFile log;
  EXPECT_FALSE(log.Open("log.html", LOG_HTML));
  log.Write(COLOUR_FAIL, "%s", "Nobody hears this");
  struct stat st;
  ASSERT_EQ(stat("log.html", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A failed Open has to remove this side file as well as return false.
  EXPECT_FALSE(FileExists("log.html.new")) << "the header's own file is not left behind";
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
  // The name goes away while the LogFile is in use. Write may therefore only add to an existing
  // file, never create one, or a page without a header would appear.
  ASSERT_EQ(unlink("log.html"), 0);
  log.Write(COLOUR_OK, "%s", "Lost");
  log.Write(COLOUR_OK, "%s", "Lost too");
  EXPECT_FALSE(FileExists("log.html"));
}

TEST(LogFile, PercentSignsInFinishedTextReachTheFileUnchanged) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  // The text is an argument, not the format, so its % sequences must not be interpreted a second
  // time; %n would even write through a pointer.
  log.Write(COLOUR_INFO, "%s", "100% done, %s %n %d");
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("CCCCCC", "100% done, %s %n %d") + kTail);
}

TEST(LogFile, MessageLongerThanTheBufferIsCutAt1023Characters) {
  TempWorkingDirectory dir;
  LogFile log;
  ASSERT_TRUE(log.Open("log.html", LOG_HTML));
  // 3000 characters is well past the limit. The 1023 that survive, plus a terminating null, make
  // 1024 bytes, and the closing markup must still follow the cut text.
  std::string longMessage(3000, 'x');
  log.Write(COLOUR_OK, "%s", longMessage.c_str());
  EXPECT_EQ(MaskLogTimes(ReadFile("log.html")),
            kHeader + Line("00FF00", std::string(1023, 'x')) + kTail);
}

TEST(LogFile, ReopeningTruncatesTheOldLog) {
  TempWorkingDirectory dir;
  {
    // The inner scope destroys the first log before the second one opens the same name.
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
    // Stops the child before any work, so the parent can set its tracing options first.
    raise(SIGSTOP);
    work();
    // Leaves without running the exit handlers and stdio flushes inherited from the test process.
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  // TRACESYSGOOD adds 0x80 to the signal number of system call stops, which tells them from a
  // plain SIGTRAP. EXITKILL ends the child if the tracer goes away.
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int calls = 0, signal = 0;
  bool entering = true;  // system call stops alternate: entry, exit
  for (;;) {
    // Runs the child to its next system call entry or exit, delivering the pending signal if there
    // is one. The first pass delivers 0, which swallows the SIGSTOP.
    ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    signal = 0;
    if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
      return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the child's own signal, passed on
      continue;
    }
    // Only entries count, since ++calls is skipped on an exit stop. With k = 2 the stops are entry
    // 1, exit 1, entry 2, and the kill comes there.
    if (entering && ++calls == k) {
      kill(child, SIGKILL);
      // Reaps the child, so it is gone before the caller looks at the file.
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
  // With 1000-character messages a line takes 1056 bytes, so five lines make 5280 and cross the
  // 4096 mark.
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
    // Runs in the child only, so the parent never holds a LogFile of its own here.
    auto work = [&] {
      LogFile log;
      log.Open("log.html", LOG_HTML);
      for (const std::string& message : messages) log.Write(COLOUR_OK, "%s", message.c_str());
    };
    // Holds one state more than there are messages: the bare header, then the page after each
    // line.
    std::vector<std::string> whole;  // the states a reader may find, in order
    std::string page = kHeader;
    whole.push_back(page + kTail);
    for (const std::string& message : messages) {
      page += Line("00FF00", message);
      whole.push_back(page + kTail);
    }
    int kills = 0;
    std::vector<std::string> broken;  // how the broken pages end, one per kill that broke one
    // Moves the kill one call further each round until the child finishes first. The upper bound
    // only stops a run that never ends.
    for (int k = 1; k < 100000; ++k) {
      // Puts the starting state back, so a round does not see the log of the previous one. The
      // call may fail harmlessly when no file exists.
      unlink("log.html");
      if (run.oldLog) {
        FILE* old = fopen("log.html", "wb");
        ASSERT_NE(old, nullptr);
        fputs(earlier.c_str(), old);
        fclose(old);
      }
      bool killed = KillAtSystemCall(k, work);
      std::string found = FileExists("log.html") ? MaskLogTimes(ReadFile("log.html")) : "";
      // The child outlived k, so every earlier call has been tried. The full page is now the only
      // accepted result.
      if (!killed) {
        EXPECT_EQ(found, whole.back()) << "the run that was not killed";
        break;
      }
      ++kills;
      // The state before the new log appears: the old page untouched, or no file. An existing but
      // empty file counts as broken.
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
    // Guards against passing with too few kills: three lines, for example, need more than six.
    EXPECT_GT(kills, 2 * run.lines) << "every line's calls were reached";
    // Confirms that the long messages really took the page past the 4096-byte mark.
    if (run.messageLength > 500) {
      EXPECT_GT(whole.back().size(), 4096u + 1000u);
    }
  }
}
