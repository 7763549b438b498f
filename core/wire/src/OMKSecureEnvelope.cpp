/*
 * Runs the client's half of the exchange: seal produces a request, open reads the answer to it.
 * While no key field is remembered, seal goes through establishKey, which decodes the server
 * certificate, validates it, and draws and wraps a session key. open remembers the key field of
 * the first response, and from then on seal skips that work. Both directions share m_sessionKey,
 * so a seal has to come before the first open.
 */
#include "OMKSecureEnvelope.h"

#include <array>

#include "EnvelopeCipher.h"
#include "OMKWireForm.h"
#include "VortaAcPKI.h"
#include "omk/owner.h"
#include "omk/vlt_bin.h"

namespace {

using ObjectListPtr = omk::Owner<VLT_PVD_OBJECT_LIST, VLT_PVD_ObjectList_Free>;

// The relay serves its certificate as PEM. Everything up to and including the first line feed
// goes (the BEGIN line), the rest is cut at the first "-" (the END line), and the line feeds left
// are removed before Base64 decoding.
int decodeServerCertificate(std::string_view text, omk::ScopedBin &der) {
  // A text of a BEGIN line, "MIIB", "AQ==" and an END line comes out as "MIIBAQ==". Cutting at "-"
  // works because the standard Base64 alphabet does not contain it; if there is none, everything
  // after the first line is kept.
  const size_t firstLine = text.find('\n');
  if (firstLine == std::string_view::npos) return OMK_WIRE_BASE64_DECODE;
  std::string_view body = text.substr(firstLine + 1);
  body = body.substr(0, body.find('-'));
  std::string base64;
  base64.reserve(body.size());
  for (char c : body) {
    if (c != '\n') base64.push_back(c);
  }
  if (base64.empty() || VLT_Base64ToBin(base64.c_str(), der.get()) != 0) return OMK_WIRE_BASE64_DECODE;
  return 0;
}

int verifyAgainstRoot(const omk::ScopedBin &certificate, std::span<const uint8_t> root) {
  omk::ScopedBin rootDer;
  if (VLT_BIN_Set(rootDer.get(), root.data(), static_cast<uint32_t>(root.size())) != 0) return OMK_WIRE_NO_BUFFER;
  ObjectListPtr trusted(VLT_PVD_ObjectList_New());
  if (!trusted) return OMK_WIRE_NO_BUFFER;
  // The list holds this one root and nothing else, so a chain ending at any other root is not
  // accepted. Toolkit codes are passed on as they are, here and from the validation.
  int status = VLT_PVD_ObjectList_Add(trusted.get(), rootDer.get());
  if (status != 0) return status;
  const VLT_PVD_REQUEST request{certificate.get(), trusted.get(), nullptr};
  const VLT_PVD_OPTIONS options{VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY, 0, 0};
  return VLT_PVD_VerifyCertPath(&request, &options);
}

}  // namespace

// The root is copied, so the caller's span need only last for the constructor call.
OMKSecureEnvelope::OMKSecureEnvelope(std::string serverCertificateText, std::span<const uint8_t> trustedRoot)
    : m_serverCertificateText(std::move(serverCertificateText)), m_trustedRoot(trustedRoot.begin(), trustedRoot.end()) {}

int OMKSecureEnvelope::establishKey(std::string &keyField) {
  if (m_serverCertificateText.empty()) return OMK_WIRE_NO_CERTIFICATE_TEXT;
  omk::ScopedBin certificate;
  int status = decodeServerCertificate(m_serverCertificateText, certificate);
  if (status != 0) return status;
  // Has to come before the session key is encrypted: otherwise the key would go to whoever
  // supplied the certificate.
  status = verifyAgainstRoot(certificate, m_trustedRoot);
  if (status != 0) return status;

  omk::SecretBytes sessionKey;
  status = omk::wire::newSessionKey(sessionKey);
  if (status != 0) return status;
  omk::ScopedBin encryptedKey;
  status = omk::wire::encryptToCertificate(*certificate.get(), sessionKey, *encryptedKey.get());
  if (status != 0) return status;
  status = omk::wire::encodeBase64(encryptedKey.bytes(), keyField);
  if (status != 0) return status;
  // Set only after the key field has been encoded, so m_sessionKey and the key field handed back
  // belong together, and a failure leaves the previous key in place.
  m_sessionKey = std::move(sessionKey);
  return 0;
}

int OMKSecureEnvelope::seal(OMKMessage &request, std::string &sealed) {
  std::string keyField = m_rememberedKeyField;
  // Only open fills the remembered field. Until then each seal draws a new session key that
  // replaces the last, so a response can be opened only if it answers the latest request.
  if (keyField.empty()) {
    const int status = establishKey(keyField);
    if (status != 0) return status;
  }
  return omk::wire::sealMessage(m_sessionKey, keyField, request, sealed);
}

int OMKSecureEnvelope::open(std::string_view sealed, OMKMessage &response) {
  std::array<std::string_view, 3> parts;
  if (!omk::wire::splitSealed(sealed, parts)) return OMK_WIRE_MALFORMED;
  const auto [keyField, payload, check] = parts;
  if (m_rememberedKeyField.empty()) {
    m_rememberedKeyField = keyField;
  } else if (keyField != m_rememberedKeyField) {
    return OMK_WIRE_KEY_FIELD_DIFFERS;
  }
  return omk::wire::openMessage(m_sessionKey, payload, check, response);
}
