// Record-layer constants and a record as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common.h"

namespace omk::ssl {

enum ContentType : uint8_t {
  kChangeCipherSpec = 20,
  kAlert = 21,
  kHandshake = 22,
  kApplicationData = 23,
};

constexpr size_t kRecordHeaderLength = 5;
// Largest plaintext fragment a record carries.
constexpr size_t kMaxRecordFragment = 16384;
// Largest protected fragment received: a full plaintext fragment grows by its MAC and padding, and
// SSL 3.0 and TLS 1.0 allow ciphertext up to 2048 bytes over the plaintext limit.
constexpr size_t kMaxProtectedFragment = kMaxRecordFragment + 2048;
// Largest application-data fragment: 16384 less what a 20-byte MAC, 16 bytes of padding and the
// padding-length byte can add, so a protected record stays within 16384 bytes.
constexpr size_t kMaxApplicationFragment = 16347;

enum AlertLevel : uint8_t { kAlertWarning = 1, kAlertFatal = 2 };
enum AlertDescription : uint8_t { kCloseNotify = 0, kNoCertificate = 41 };

struct Record {
  uint8_t type = 0;
  ProtocolVersion version;
  // An SSL 2.0-format ClientHello: fragment holds its message bytes from the message-type byte on.
  bool v2Hello = false;
  // Plaintext (after verification when read protection is on); valid until the next read.
  std::span<const uint8_t> fragment;
};

}  // namespace omk::ssl
