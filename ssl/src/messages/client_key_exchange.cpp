/*
 * Handles the encrypted premaster secret, choosing the layout by version. Parser and writer take
 * the same branch, so both must be given the same negotiated version.
 */
#include "crypto/codes.h"
#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {

int parseClientKeyExchange(crypto::Version version, std::span<const uint8_t> body,
                           std::span<const uint8_t> &encrypted) {
  encrypted = {};
  if (version == crypto::Version::Ssl30) {
    encrypted = body;
  } else {
    ByteReader r(body);
    if (!r.prefixed(2, encrypted) || !r.done()) return codes::kBadLength;
  }
  // Refuses an empty secret in either layout: a zero-length SSL 3.0 body, or a TLS body of 00 00.
  return encrypted.empty() ? codes::kBadLength : codes::kOk;
}

Bytes writeClientKeyExchange(crypto::Version version, std::span<const uint8_t> encrypted) {
  ByteWriter w;
  if (version == crypto::Version::Ssl30) {
    w.bytes(encrypted);
  } else {
    w.open(2);
    w.bytes(encrypted);
    w.close();
  }
  return w.take();
}

}  // namespace omk::ssl
