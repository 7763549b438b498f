// Where a transfer session's relay is and how to reach it: fetches the relay's certificate, and
// sends sealed requests through a fresh envelope (one key agreement per initialize).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayProtocol.h"
#include "OMKRelayRoot.h"
#include "OMKSecureEnvelope.h"

class OMKSecureChannel {
 public:
  // serverURL: scheme, host and optional port, without a trailing path. trustedRoot: the DER
  // the relay's certificate must chain to.
  explicit OMKSecureChannel(std::string serverURL, std::span<const uint8_t> trustedRoot = omkRelayRootCertificate());

  // Replace a path; the URL and the path are joined as they stand. 0, or -1 for a null path.
  int setServicePath(const char *path);
  int setServerCertificatePath(const char *path);

  // GET of URL + certificate path; a non-empty body becomes the certificate text of a new
  // envelope. 0, or -1 with the channel left as it was.
  int initialize();
  // Seals, posts "data=" + sealed text to URL + service path, opens the answer. 0 with the
  // response message, or -1 on any failure (nothing is sent when the seal fails or no envelope
  // was made yet; response untouched).
  int sendSecureRequest(OMKMessage &request, OMKMessage &response);

  const std::string &serverCertificateText() const { return m_serverCertificateText; }

 private:
  std::string m_serverURL;
  std::string m_servicePath{omk::wire::kServicePath};
  std::string m_serverCertificatePath{omk::wire::kServerCertificatePath};
  std::string m_serverCertificateText;
  std::vector<uint8_t> m_trustedRoot;
  std::unique_ptr<OMKSecureEnvelope> m_envelope;
};
