// The layer's trace: why a layer call failed, or what it quietly absorbed, printed to stderr with
// the call's name when CRS_TRACE is set (to anything but "0"). Off by default, so a user's run
// stays silent. On nothing but the C library.
#pragma once

namespace layer {

// True when CRS_TRACE asks for the trace; read once.
bool TraceOn();

// Prints "trace: CALL: REASON" as one line on stderr when the trace is on. REASON is printf-style.
void Trace(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace layer
