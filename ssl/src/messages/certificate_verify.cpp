/*
 * Reads and writes a signature behind its 2-byte length; the parsed signature is a view into the
 * body, so the body must outlive it.
 */
#include "crypto/codes.h"
#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {

int parseCertificateVerify(std::span<const uint8_t> body, std::span<const uint8_t> &signature) {
  signature = {};
  ByteReader r(body);
  if (!r.prefixed(2, signature) || !r.done()) return codes::kBadLength;
  return codes::kOk;
}

Bytes writeCertificateVerify(std::span<const uint8_t> signature) {
  ByteWriter w;
  w.open(2);
  w.bytes(signature);
  w.close();
  return w.take();
}

}  // namespace omk::ssl
