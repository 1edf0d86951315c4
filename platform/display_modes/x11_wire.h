// The X protocol written by hand, for the restore of the desktop's mode (x11_*.cpp of this folder):
// requests in their wire form, sent and answered on a raw connection (RawConnection,
// mode_restore.h) with nothing but send, poll and read, so that a signal's handler and the
// guardian can use them. Async-signal-safe throughout.
#pragma once

#include <X11/X.h>
#include <X11/extensions/randr.h>
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "display_modes/mode_restore.h"

namespace layer {

// Requests in the X protocol's wire form, in this machine's byte order (the order Xlib declared
// when it opened the connection), into a fixed buffer.
struct Wire {
  unsigned char* out;
  size_t capacity;
  size_t length = 0;
  int requests = 0;
  bool full = false;
  void Bytes(const void* p, size_t n) {
    if (length + n > capacity) {
      full = true;
      return;
    }
    std::memcpy(out + length, p, n);
    length += n;
  }
  void Card8(unsigned v) {
    unsigned char x = static_cast<unsigned char>(v);
    Bytes(&x, 1);
  }
  void Card16(unsigned v) {
    uint16_t x = static_cast<uint16_t>(v);
    Bytes(&x, 2);
  }
  void Card32(unsigned long v) {
    uint32_t x = static_cast<uint32_t>(v);
    Bytes(&x, 4);
  }
  void SetCrtcConfig(int major, uint32_t crtc, uint32_t config, int x, int y, uint32_t mode,
                     unsigned rotation, const uint32_t* outputs, int count) {
    Card8(major);
    Card8(X_RRSetCrtcConfig);
    Card16(7 + count);
    Card32(crtc);
    Card32(CurrentTime);
    Card32(config);
    Card16(static_cast<uint16_t>(static_cast<int16_t>(x)));
    Card16(static_cast<uint16_t>(static_cast<int16_t>(y)));
    Card32(mode);
    Card16(rotation);
    Card16(0);
    for (int i = 0; i < count; ++i) Card32(outputs[i]);
    ++requests;
  }
  void SetScreenSize(int major, uint32_t root, const ScreenConfig& c) {
    Card8(major);
    Card8(X_RRSetScreenSize);
    Card16(5);
    Card32(root);
    Card16(c.width);
    Card16(c.height);
    Card32(c.widthMM);
    Card32(c.heightMM);
    ++requests;
  }
  void GetCrtcInfo(int major, uint32_t crtc, uint32_t config) {
    Card8(major);
    Card8(X_RRGetCrtcInfo);
    Card16(3);
    Card32(crtc);
    Card32(config);
    ++requests;
  }
  void DeleteProperty(uint32_t window, uint32_t property) {
    Card8(19);
    Card8(0);
    Card16(3);
    Card32(window);
    Card32(property);
    ++requests;
  }
  // Up to `most` 32-bit items of `property` on `window`, of type `type`, from item 0.
  void GetProperty(uint32_t window, uint32_t property, uint32_t type, uint32_t most) {
    Card8(20);
    Card8(0);  // not deleted
    Card16(6);
    Card32(window);
    Card32(property);
    Card32(type);
    Card32(0);
    Card32(most);
    ++requests;
  }
  // A core request with a reply, which comes once the server has done everything before it.
  void GetInputFocus() {
    Card8(43);
    Card8(0);
    Card16(1);
    ++requests;
  }
  // The screen set to `c`: the CRTCs go off first, since the screen cannot change size under a
  // CRTC that would not fit.
  void PutConfig(int major, uint32_t root, uint32_t config, const ScreenConfig& c) {
    for (int i = 0; i < c.crtcs; ++i)
      SetCrtcConfig(major, c.crtc[i].crtc, config, 0, 0, 0, RR_Rotate_0, nullptr, 0);
    SetScreenSize(major, root, c);
    for (int i = 0; i < c.crtcs; ++i)
      if (c.crtc[i].mode)
        SetCrtcConfig(major, c.crtc[i].crtc, config, c.crtc[i].x, c.crtc[i].y, c.crtc[i].mode,
                      c.crtc[i].rotation, c.crtc[i].output, c.crtc[i].outputs);
  }
};

// The monotonic clock, in milliseconds: the deadlines' clock.
long long NowMilliseconds();
// Sends all of `bytes` before `deadline`; false when the socket fails or the time is up.
bool SendAll(int fd, const unsigned char* bytes, size_t left, long long deadline);

// Reads what the server sends until the reply or error to request `sequence`, whose first 32
// bytes land in `packet`; events on the way are passed over. False when the deadline passes
// first.
bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32], long long deadline);
// The same, and the first `size` bytes of that reply's data past its 32 land in `data` (the rest
// is read and passed over).
bool AwaitReply(int fd, unsigned sequence, unsigned char packet[32], unsigned char* data,
                size_t size, long long deadline);

}  // namespace layer
