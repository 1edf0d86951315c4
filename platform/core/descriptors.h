// How many file descriptors the process may still open: what a failure to open a connection or a
// file is told by, when a low limit (ulimit -n) is the reason. On POSIX.
#pragma once

namespace layer {

// The descriptors below the process's limit that are free; `limit` gets that limit. A limit
// higher than can be counted cheaply counts as plenty (the number returned is then large).
int FreeDescriptors(int* limit);
// Few enough free descriptors that a start cannot open what it needs (the display's connections,
// a font, the OpenGL driver): fewer than this.
constexpr int kTooFewDescriptors = 3;

}  // namespace layer
