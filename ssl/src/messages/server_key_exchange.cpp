/*
 * Splits the body into views, which stay valid only as long as the body does.
 */
#include "crypto/codes.h"
#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {

int parseServerKeyExchange(std::span<const uint8_t> body, ServerKeyExchange &out) {
  out = ServerKeyExchange{};
  ByteReader r(body);
  if (!r.prefixed(2, out.modulus) || out.modulus.empty() || !r.prefixed(2, out.exponent) || out.exponent.empty()) {
    return codes::kBadLength;
  }
  // Taken before the signature is read: a 64-byte modulus and 3-byte exponent give 71 bytes.
  out.params = body.first(body.size() - r.remaining());
  if (!r.prefixed(2, out.signature) || !r.done()) return codes::kBadLength;
  return codes::kOk;
}

}  // namespace omk::ssl
