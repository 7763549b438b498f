/*
 * Accepts nothing but an empty body, as the message has no fields.
 */
#include "crypto/codes.h"
#include "messages/messages.h"

namespace omk::ssl {

int parseServerHelloDone(std::span<const uint8_t> body) { return body.empty() ? codes::kOk : codes::kBadLength; }

}  // namespace omk::ssl
