// Handshake message framing: type (1 byte), body length (3 bytes), body.
#pragma once

#include <cstdint>
#include <span>

#include "common.h"

namespace omk::ssl {

enum HandshakeType : uint8_t {
  kHelloRequest = 0,
  kClientHelloType = 1,
  kServerHelloType = 2,
  kCertificateType = 11,
  kServerKeyExchangeType = 12,
  kCertificateRequestType = 13,
  kServerHelloDoneType = 14,
  kCertificateVerifyType = 15,
  kClientKeyExchangeType = 16,
  kFinishedType = 20,
};

constexpr size_t kHandshakeHeaderLength = 4;

struct HandshakeMessage {
  uint8_t type = 0;
  // An SSL 2.0-format ClientHello: raw holds its message bytes, which are also its body.
  bool v2 = false;
  // Header and body as they travelled (what the handshake hashes take).
  Bytes raw;

  std::span<const uint8_t> body() const {
    std::span<const uint8_t> all(raw);
    return v2 ? all : all.subspan(kHandshakeHeaderLength);
  }
};

// Header and body of a message, ready to be sent and hashed.
inline Bytes frameMessage(uint8_t type, std::span<const uint8_t> body) {
  Bytes out;
  out.reserve(kHandshakeHeaderLength + body.size());
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(body.size() >> 16));
  out.push_back(static_cast<uint8_t>(body.size() >> 8));
  out.push_back(static_cast<uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace omk::ssl
