// The relay's side of the envelope: opens one sealed request with the relay's private key and
// seals the response to it under the same session key, returning the request's key field.
//
//   OMKRelayEnvelope envelope;
//   std::string_view sealed;
//   OMKMessage request, response(5);
//   if (!omk::wire::sealedFromFormBody(body, sealed) || envelope.openRequest(sealed, key, request) != 0)
//     -> answer every failure alike (no oracle for the key or the padding)
//   ... response.setInt(3, result) ...
//   envelope.sealResponse(response, answer);   // the body, no line break at the end
#pragma once

#include <string>
#include <string_view>

#include "OMKMessage.h"
#include "VortaAcPKI.h"
#include "omk/secret.h"

class OMKRelayEnvelope {
 public:
  OMKRelayEnvelope() = default;
  OMKRelayEnvelope(const OMKRelayEnvelope &) = delete;
  OMKRelayEnvelope &operator=(const OMKRelayEnvelope &) = delete;

  // request = the message of a sealed request. OMK_WIRE_MALFORMED when the text is not three parts
  // or the message is malformed, OMK_WIRE_EMPTY_PAYLOAD for an empty payload field, and
  // OMK_WIRE_CHECK_MISMATCH for every failure of the key field, the payload's decryption and the
  // check field alike: a key field that does not decrypt continues under a random key, so a peer
  // cannot tell a bad key from bad padding or a wrong check.
  int openRequest(std::string_view sealed, const VLT_PRIVATE_KEY &relayKey, OMKMessage &request);
  // The same with the key prepared once (VLT_PreparedKey_New): a relay serving many requests.
  int openRequest(std::string_view sealed, const VLT_PREPARED_KEY &relayKey, OMKMessage &request);
  // sealed = the request's key field ";" payload ";" check of the response. OMK_WIRE_NO_SESSION_KEY
  // before a request was opened; fields over 65535 bytes fail.
  int sealResponse(OMKMessage &response, std::string &sealed) const;

 private:
  template <typename Key>
  int open(std::string_view sealed, const Key &relayKey, OMKMessage &request);

  std::string m_keyField;
  omk::SecretBytes m_sessionKey;
};

namespace omk::wire {

// key = the RSA private key of a file: PEM "PRIVATE KEY" (PKCS#8, as openssl genpkey and req
// write it) or DER PrivateKeyInfo. OMK_WIRE_BAD_PRIVATE_KEY otherwise.
int loadRelayPrivateKey(std::string_view fileBytes, VLT_PRIVATE_KEY &key);
// 0 when the key belongs to the certificate (PEM or DER): a random session key encrypted to the
// certificate comes back through the key. OMK_WIRE_BAD_CERTIFICATE or OMK_WIRE_BAD_PRIVATE_KEY.
int checkRelayKeyPair(std::string_view certificateFileBytes, const VLT_PRIVATE_KEY &key);

}  // namespace omk::wire
