// The hand-written X protocol's wire (x11_wire.h): sending and reading on a raw connection with
// a deadline, async-signal-safe; and opening such a connection through Xlib (main thread), which
// is never closed through Xlib afterwards. On Xlib and POSIX sockets.
#include "display_modes/x11_wire.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/layer.h"

namespace layer {
namespace {

// Xlib made the connection non-blocking: each read and write waits for the socket first, until
// `deadline` at most.
bool Ready(int fd, short events, long long deadline) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left < 0) left = 0;
    int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Reads exactly `size` bytes into `to` (nowhere when null).
bool ReadExactly(int fd, unsigned char* to, size_t size, long long deadline) {
  unsigned char sink[256];
  while (size > 0) {
    if (!Ready(fd, POLLIN, deadline)) return false;
    unsigned char* into = to ? to : sink;
    size_t want = to || size < sizeof sink ? size : sizeof sink;
    ssize_t n = read(fd, into, want);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    if (to) to += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

long long NowMilliseconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool SendAll(int fd, const unsigned char* bytes, size_t left, long long deadline) {
  while (left > 0) {
    ssize_t sent = send(fd, bytes, left, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!Ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads what the server sends until the reply or error to request `sequence`, whose first 32
// bytes land in `packet`; events on the way are passed over. False when the deadline passes
// first.
bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32], long long deadline) {
  return AwaitReply(fd, sequence, packet, nullptr, 0, deadline);
}

bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32], unsigned char* data,
                size_t size, long long deadline) {
  for (;;) {
    if (!ReadExactly(fd, packet, 32, deadline)) return false;
    uint16_t seq;
    std::memcpy(&seq, packet + 2, 2);
    bool answer = packet[0] <= 1 && seq == (sequence & 0xFFFF);
    if (packet[0] == 1 || packet[0] == 35) {  // a reply, or a generic event: longer than 32
      uint32_t extra;
      std::memcpy(&extra, packet + 4, 4);
      size_t left = size_t{extra} * 4;
      if (answer && data && size > 0) {
        size_t kept = left < size ? left : size;
        if (!ReadExactly(fd, data, kept, deadline)) return false;
        left -= kept;
      }
      if (!ReadExactly(fd, nullptr, left, deadline)) return false;
    }
    if (answer) return true;
  }
}

bool OpenRawConnection(RawConnection* connection) {
  DisplayModesPart::Restore& s = State().displayModes.restore;
  if (s.rawCount == kMaxRawConnections) return false;
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  int major = 0, firstEvent = 0, firstError = 0;
  XQueryExtension(x, "RANDR", &major, &firstEvent, &firstError);
  // Nothing goes over this connection through Xlib from now on, so the numbers are known.
  XSync(x, False);
  s.raw[s.rawCount++] = x;
  connection->fd = ConnectionNumber(x);
  connection->next = static_cast<unsigned>(XNextRequest(x));
  return true;
}

}  // namespace layer
