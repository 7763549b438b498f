// The TLS 1.0 pseudo-random function (P_MD5 xor P_SHA-1 over the two halves of the secret).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace omk::ssl::crypto {

// Fills out with PRF(secret, label, seed). 0, or 39170 when the hash library fails.
int tls1Prf(std::span<const uint8_t> secret, std::string_view label, std::span<const uint8_t> seed,
            std::span<uint8_t> out);

}  // namespace omk::ssl::crypto
