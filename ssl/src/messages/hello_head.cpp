/*
 * Reads and writes the fields that open both hellos, leaving the reader or writer placed for the
 * caller's next field.
 */
#include "messages/hello_head.h"

#include <algorithm>

namespace omk::ssl {

bool readHelloHead(ByteReader &r, ProtocolVersion &version, Random &random, Bytes &sessionId) {
  std::span<const uint8_t> randomBytes, id;
  if (!r.u8(version.major) || !r.u8(version.minor) || !r.bytes(kRandomLength, randomBytes) || !r.prefixed(1, id) ||
      id.size() > kMaxSessionId) {
    return false;
  }
  // Random and session ID are copied only once every field has passed; version may already have
  // changed on failure.
  std::copy(randomBytes.begin(), randomBytes.end(), random.begin());
  sessionId.assign(id.begin(), id.end());
  return true;
}

void writeHelloHead(ByteWriter &w, ProtocolVersion version, const Random &random, const Bytes &sessionId) {
  w.u8(version.major);
  w.u8(version.minor);
  w.bytes(random);
  w.open(1);
  w.bytes(sessionId);
  w.close();
}

}  // namespace omk::ssl
