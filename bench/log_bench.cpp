// One log line written (open, seek, write, close) against the floor: the same bytes appended with
// a plain fopen/fputs/fclose. Both write to a file in the working directory of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "log/log_file.h"

namespace {

const char kMessage[] = "OpenGL window created";

void LogLine(benchmark::State& state) {
  LogFile log;
  log.Open("bench-log.html", LOG_HTML);
  for (auto _ : state) log.Write(COLOUR_OK, "%s", kMessage);
  unlink("bench-log.html");
}
BENCHMARK(LogLine);

void PlainAppend(benchmark::State& state) {
  // The bytes one HTML line adds, as the log writes them.
  const std::string line = std::string("<FONT COLOR = \"00FF00\"><PRE>12:00:00     ") + kMessage +
                           "</PRE></FONT>\r\n</BODY>\r\n</HTML>";
  FILE* create = fopen("bench-plain.html", "wb");
  if (create) fclose(create);
  for (auto _ : state) {
    FILE* file = fopen("bench-plain.html", "ab");
    fputs(line.c_str(), file);
    fclose(file);
  }
  unlink("bench-plain.html");
}
BENCHMARK(PlainAppend);

}  // namespace

BENCHMARK_MAIN();
