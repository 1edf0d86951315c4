#include "log/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

TEST(LogFile, ColourMayBeMissing) {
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

TEST(LogFile, LogThatCannotBeCreatedStaysSilent) {
  TempWorkingDirectory dir;
  ASSERT_EQ(mkdir("log.html", 0755), 0);  // a directory stands where the file would go
  LogFile log;
  EXPECT_FALSE(log.Open("log.html", LOG_HTML));
  log.Write(COLOUR_FAIL, "%s", "Nobody hears this");
  struct stat st;
  ASSERT_EQ(stat("log.html", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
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
