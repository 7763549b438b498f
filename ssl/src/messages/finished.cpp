/*
 * Turns a constant-time comparison into a result code, so timing does not show where bytes differ.
 */
#include "crypto/codes.h"
#include "crypto/secret.h"
#include "messages/messages.h"

namespace omk::ssl {

int checkFinished(std::span<const uint8_t> body, std::span<const uint8_t> expected) {
  return crypto::constantTimeEqual(body, expected) ? codes::kOk : codes::kHandshakeFailure;
}

}  // namespace omk::ssl
