// The log's format and the order of its steps: the header, then one line at a time with its
// local time and colour, the page closed again after every line. The file calls: log_file_io.h.
#include "log/log_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "log/log_file_io.h"

namespace {

void LocalTime(const char* pattern, char* buffer, size_t size) {
  std::tm local{};
  if (!log_io::LocalNow(&local) || strftime(buffer, size, pattern, &local) == 0) buffer[0] = '\0';
}

// The log is written as a Windows text-mode file is, which writes every line feed as CR LF: the
// templates' line ends and any line feed inside a message alike.
std::string TextMode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The last 16 bytes of an HTML log, "</BODY>", CR LF and "</HTML>": a new line overwrites them
// and writes them again after itself, so the page is closed after every line.
const char kHtmlTail[] = "</BODY>\r\n</HTML>";
const unsigned long long kHtmlTailLength = 16;

}  // namespace

bool LogFile::Open(std::string name, int logFormat) {
  fileName = std::move(name);
  format = logFormat;
  enabled = false;
  refusal.clear();
  char startLine[128];
  LocalTime("Log Started on %m/%d/%Y at %H:%M:%S", startLine, sizeof startLine);
  std::string header;
  if (format == LOG_HTML) {
    header = TextMode(std::string("<HTML>\n<TITLE>") + startLine +
                      "</TITLE>\n<BODY BGCOLOR = 000000>\n<FONT COLOR = FFFFFF>" + startLine +
                      "</FONT><BR><BR>\n</BODY>\n</HTML>");
  } else if (format == LOG_TEXT) {
    header = TextMode(std::string(startLine) + "\n\n");
  }
  Close();
  // A log that can't be written is not taken over. A link at the name is no log: it is
  // replaced, never followed.
  log_io::AtName old = log_io::LookAt(fileName);
  if (old == log_io::AtName::kReadOnlyFile) return Refuse("it is read-only");

  // The header goes to a file of its own that then takes the log's name in one step, so that a
  // run killed meanwhile leaves the last run's log or this one's header, never an empty page. The
  // new file is made afresh: whatever had its name is removed first (a link, a hard link to
  // someone's file, a FIFO, a header left by a killed run), and nothing put there in between is
  // opened instead.
  log_io::FileInfo made;
  std::string fresh = fileName + ".new";
  log_io::File made_file = log_io::CreateNew(fresh);
  if (made_file != log_io::kNoFile) {
    bool written = log_io::WriteAt(made_file, header, 0) && log_io::Describe(made_file, &made);
    if (written && log_io::Replace(fresh, fileName)) {
      Keep(made_file);
      logId = made.id;
      enabled = true;
      return true;
    }
    std::string why = log_io::LastError();
    log_io::Close(made_file);
    log_io::Remove(fresh);
    if (old != log_io::AtName::kWritableFile) return Refuse(why);
  } else if (old != log_io::AtName::kWritableFile) {
    return Refuse(log_io::LastError());
  }

  // Where the directory takes no new file, or keeps the old log from being replaced, an old log
  // that is a writable regular file with no other name is rewritten in place, as a truncating
  // open would: a run is logged wherever it can be.
  log_io::File existing = log_io::OpenExisting(fileName);
  if (existing == log_io::kNoFile) return Refuse(log_io::LastError());
  bool own = log_io::Describe(existing, &made) && made.regular && made.links == 1;
  bool written = own && log_io::Truncate(existing) && log_io::WriteAt(existing, header, 0);
  if (!written) {
    std::string why = own ? log_io::LastError() : "it is no plain file of its own";
    log_io::Close(existing);
    return Refuse(why);
  }
  Keep(existing);
  logId = made.id;
  enabled = true;
  return true;
}

void LogFile::Keep(log_io::File made) {
  if (log_io::KeepOpenForTheRun())
    file = made;  // a line needs no descriptor of its own
  else
    log_io::Close(made);
}

LogFile::~LogFile() {
  Close();
}

void LogFile::Close() {
  if (file != log_io::kNoFile) log_io::Close(file);
  file = log_io::kNoFile;
  enabled = false;
}

bool LogFile::Refuse(const std::string& why) {
  refusal = why;
  Say(why);
  return false;
}

void LogFile::Say(const std::string& why) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "The log \"%s\" cannot be written: %s\n", fileName.c_str(), why.c_str());
}

void LogFile::Write(const char* colour, const char* messageFormat, ...) {
  if (!enabled) return;
  char stamp[32];
  LocalTime("<PRE>%H:%M:%S    ", stamp, sizeof stamp);
  char message[1024];
  va_list values;
  va_start(values, messageFormat);
  int n = vsnprintf(message, sizeof message, messageFormat ? messageFormat : "", values);
  va_end(values);
  if (n < 0) message[0] = '\0';

  bool html = format == LOG_HTML;
  std::string line;
  if (html) {
    line = TextMode(std::string("<FONT COLOR = \"") + (colour ? colour : "") + "\">" + stamp + " " +
                    message + "</PRE></FONT>\n</BODY>\n</HTML>");
  } else if (format == LOG_TEXT) {
    line = TextMode(std::string(stamp) + "\t" + message + "\n");
  } else {
    return;
  }

  // The line goes into the file Open created and nowhere else, while its name still names it. A
  // log deleted, or replaced by another file, a symlink, a FIFO or a device, drops the line (a
  // deleted log is not recreated); a FIFO or a device is never waited on.
  log_io::File target = file;
  log_io::FileInfo now;
  if (target != log_io::kNoFile) {
    // Kept open: the name is looked at, never opened.
    log_io::FileInfo atName;
    if (!log_io::DescribeName(fileName, &atName) || !atName.regular || !(atName.id == logId)) {
      Say("it is no longer the file this run made");
      return;
    }
  } else {
    target = log_io::OpenExisting(fileName);
    if (target == log_io::kNoFile) {
      Say("it is no longer the file this run made");
      return;
    }
  }
  bool sameFile = log_io::Describe(target, &now) && now.regular && now.id == logId;
  if (!sameFile) Say("it is no longer the file this run made");
  if (sameFile) WriteLine(target, now, line, html);
  if (target != file) log_io::Close(target);
}

void LogFile::WriteLine(log_io::File target, const log_io::FileInfo& now, const std::string& line,
                        bool html) {
  bool written = true;
  if (html) {
    // Only the closing tags this log wrote are overwritten: a page that no longer ends in them
    // is not one this object can go on with.
    char tail[kHtmlTailLength];
    if (now.size >= kHtmlTailLength) {
      unsigned long long at = now.size - kHtmlTailLength;
      if (log_io::ReadAt(target, tail, sizeof tail, at) &&
          std::memcmp(tail, kHtmlTail, sizeof tail) == 0)
        written = log_io::WriteAt(target, line, at);
    }
  } else {
    written = log_io::WriteAt(target, line, now.size);
  }
  // A line the file cannot take whole is not written at all: the page stays as it was.
  if (!written) Say(log_io::LastError());
}
