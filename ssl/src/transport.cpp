#include "transport.h"

#include <climits>

#include "crypto/codes.h"
#include "platform/sockets.h"

namespace omk::ssl {
namespace {

// The platform answers -2 for a call that would block (or timed out).
constexpr int kPlatformWouldBlock = -2;

int clampCount(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

int Transport::recv(uint8_t *p, size_t n, size_t &got) {
  got = 0;
  int r;
  if (recv_ != nullptr) {
    r = recv_(userData_, p, clampCount(n));
  } else {
    r = platform::socketRecv(static_cast<int>(userData_), p, n);
    if (r == kPlatformWouldBlock) r = VLT_SSL_IO_WOULD_BLOCK;
  }
  if (r == VLT_SSL_IO_WOULD_BLOCK) return codes::kSocketReadWait;
  if (r == 0) return codes::kSocketClosed;
  if (r < 0 || static_cast<size_t>(r) > n) return codes::kSocketReadFailed;
  got = static_cast<size_t>(r);
  return codes::kOk;
}

int Transport::send(const uint8_t *p, size_t n, size_t &sent) {
  sent = 0;
  int r;
  if (send_ != nullptr) {
    r = send_(userData_, p, clampCount(n));
  } else {
    r = platform::socketSend(static_cast<int>(userData_), p, n);
    if (r == kPlatformWouldBlock) r = VLT_SSL_IO_WOULD_BLOCK;
  }
  if (r == VLT_SSL_IO_WOULD_BLOCK) return codes::kSocketWriteWait;
  // Nothing written for a non-empty request would loop forever: a failure.
  if (r <= 0 || static_cast<size_t>(r) > n) return codes::kSocketWriteFailed;
  sent = static_cast<size_t>(r);
  return codes::kOk;
}

}  // namespace omk::ssl
