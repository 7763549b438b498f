/*
 * Opens a sealed request with the relay's private key and keeps what is needed to answer it. Both
 * openRequest overloads run the same template, which recovers the session key, decrypts, checks
 * and parses, then stores the session key and key field. sealResponse reuses those two, so it must
 * follow a successful openRequest on the same object. Failures that depend on the private key are
 * merged into one status on the way.
 */
#include "OMKRelayEnvelope.h"

#include <array>

#include "EnvelopeCipher.h"
#include "OMKWireForm.h"
#include "omk/vlt_bin.h"

namespace {

// The session key inside a key field, or a random one when the field does not decrypt to 16
// bytes: the failure then shows only later, as a failed payload or check, like any other.
int decrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PRIVATE_KEY &key) {
  return VLT_CSP_PrivateDecrypt(out, in, &key, VLT_RSA_PKCS1_V15_ENCRYPT, 0);
}
// Overload resolution picks the toolkit call by key type. Another kind of key needs its own
// overload here and an openRequest that instantiates the template in this source file.
int decrypt(VLT_BIN *out, const VLT_BIN *in, const VLT_PREPARED_KEY &key) {
  return VLT_CSP_PreparedDecrypt(out, in, &key, VLT_RSA_PKCS1_V15_ENCRYPT, 0);
}

template <typename Key>
int sessionKeyOf(std::string_view keyField, const Key &relayKey, omk::SecretBytes &sessionKey) {
  omk::SecretBytes encrypted;
  omk::ScopedBin in, out;
  const bool opened = omk::wire::decodeBase64(keyField, encrypted) == 0 &&
                      VLT_BIN_Set(in.get(), encrypted.data(), static_cast<uint32_t>(encrypted.size())) == 0 &&
                      decrypt(out.get(), in.get(), relayKey) == 0 && out->length == omk::wire::kSessionKeyLength;
  if (opened) {
    sessionKey.assign(out.bytes().begin(), out.bytes().end());
    return 0;
  }
  // A status other than 0 can come only from the random generator. A key field that is bad Base64,
  // does not decrypt or yields, say, 15 bytes goes on as if it had been accepted.
  return omk::wire::newSessionKey(sessionKey);
}

}  // namespace

int OMKRelayEnvelope::openRequest(std::string_view sealed, const VLT_PRIVATE_KEY &relayKey, OMKMessage &request) {
  return open(sealed, relayKey, request);
}

int OMKRelayEnvelope::openRequest(std::string_view sealed, const VLT_PREPARED_KEY &relayKey, OMKMessage &request) {
  return open(sealed, relayKey, request);
}

template <typename Key>
int OMKRelayEnvelope::open(std::string_view sealed, const Key &relayKey, OMKMessage &request) {
  std::array<std::string_view, 3> parts;
  if (!omk::wire::splitSealed(sealed, parts)) return OMK_WIRE_MALFORMED;
  const auto [keyField, payload, check] = parts;
  // May have a status of its own because it depends only on text the sender can already see, not
  // on the private key.
  if (payload.empty()) return OMK_WIRE_EMPTY_PAYLOAD;

  omk::SecretBytes sessionKey;
  int status = sessionKeyOf(keyField, relayKey, sessionKey);
  if (status != 0) return status;
  omk::SecretBytes plain;
  // Reduced to a bool so that the separate Base64 and decryption statuses cannot reach the caller.
  const bool decrypted = omk::wire::openPayload(sessionKey, payload, plain) == 0;
  // A payload that does not decrypt is still hashed, so it costs what a wrong check costs.
  const bool checked = omk::wire::verifyCheckField(decrypted ? std::span<const uint8_t>(plain)
                                                             : std::span<const uint8_t>(
                                                                   reinterpret_cast<const uint8_t *>(payload.data()),
                                                                   payload.size()),
                                                   check) == 0;
  if (!decrypted || !checked) return OMK_WIRE_CHECK_MISMATCH;
  // Parsing follows the check, so a malformed message is reported only for bytes whose check field
  // matched.
  status = request.parse(plain);
  if (status != 0) return status;
  // Stored last, so a failed call leaves the key of an earlier request in place; callers must test
  // the status before sealing a response. The key field is copied because the view ends with the
  // caller's text.
  m_keyField.assign(keyField);
  m_sessionKey = std::move(sessionKey);
  return 0;
}

int OMKRelayEnvelope::sealResponse(OMKMessage &response, std::string &sealed) const {
  if (m_sessionKey.empty()) return OMK_WIRE_NO_SESSION_KEY;
  return omk::wire::sealMessage(m_sessionKey, m_keyField, response, sealed);
}
