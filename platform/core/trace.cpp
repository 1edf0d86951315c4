// The layer's trace switch and its one line format. On the C library only.
#include "core/trace.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layer {

bool TraceOn() {
  static const bool on = [] {
    const char* value = std::getenv("CRS_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

void Trace(const char* call, const char* format, ...) {
  if (!TraceOn()) return;
  // One write per line, so that lines of several threads or processes never interleave.
  char line[512];
  int n = std::snprintf(line, sizeof line, "trace: %s: ", call);
  if (n < 0) return;
  va_list args;
  va_start(args, format);
  int m = std::vsnprintf(line + n, sizeof line - n, format, args);
  va_end(args);
  size_t length = m < 0 ? static_cast<size_t>(n) : std::strlen(line);
  if (length > sizeof line - 2) length = sizeof line - 2;
  line[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
}

}  // namespace layer
