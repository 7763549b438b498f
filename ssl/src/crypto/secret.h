// Owners for key material (premaster and master secrets, key blocks, MAC secrets, keys): every
// buffer they release, and every buffer left behind when they grow, is zero-filled first.
#pragma once

#include <cstdint>
#include <span>

#include "VortaAcCrypto.h"
#include "omk/secret.h"

namespace omk::ssl::crypto {

using Secret = omk::SecretBytes;

inline Secret makeSecret(std::span<const uint8_t> bytes) { return Secret(bytes.begin(), bytes.end()); }

// True when both hold the same bytes; the time taken depends on the lengths only.
inline bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  return QC_Memory_Equal(a.data(), b.data(), a.size()) == 1;
}

}  // namespace omk::ssl::crypto
