// The head both hellos share: version, random, session ID with a one-byte length.
#pragma once

#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {

// false when a field does not fit or the session ID is longer than 32 bytes.
bool readHelloHead(ByteReader &r, ProtocolVersion &version, Random &random, Bytes &sessionId);
void writeHelloHead(ByteWriter &w, ProtocolVersion version, const Random &random, const Bytes &sessionId);

}  // namespace omk::ssl
