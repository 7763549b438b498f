// The client's side of the envelope: the cryptographic state of one key agreement with the relay.
//
// The first seal checks the server certificate (PEM text as the relay serves it) against the
// trusted root, draws a 16-byte session key and encrypts it to the certificate's RSA key (the key
// field). Every seal then sends "key;payload;check". The first response opened fixes the key field:
// later requests reuse it and the same session key, and later responses must carry it unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayRoot.h"
#include "omk/secret.h"

class OMKSecureEnvelope {
 public:
  // trustedRoot: DER of the root the server certificate must chain to.
  explicit OMKSecureEnvelope(std::string serverCertificateText,
                             std::span<const uint8_t> trustedRoot = omkRelayRootCertificate());
  OMKSecureEnvelope(const OMKSecureEnvelope &) = delete;
  OMKSecureEnvelope &operator=(const OMKSecureEnvelope &) = delete;

  // sealed = key field ";" payload ";" check. 0, an OMK_WIRE_* status, or the path validation's
  // toolkit code when the server certificate does not chain to the root. Fields over 65535
  // bytes fail the seal.
  int seal(OMKMessage &request, std::string &sealed);
  // response = the message of a sealed response; unchanged on failure.
  int open(std::string_view sealed, OMKMessage &response);

  bool hasSessionKey() const { return !m_sessionKey.empty(); }

 private:
  int establishKey(std::string &keyField);

  std::string m_serverCertificateText;
  std::vector<uint8_t> m_trustedRoot;
  std::string m_rememberedKeyField;
  omk::SecretBytes m_sessionKey;
};
