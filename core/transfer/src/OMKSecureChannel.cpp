/*
 * Carries sealed messages to the relay: initialize fetches the certificate text and builds an
 * envelope from it, and sendSecureRequest seals with that envelope, posts the result and opens the
 * answer with the same one. Both go through exchange, which reduces every failure to an empty
 * body. initialize therefore has to succeed once before sendSecureRequest can send anything.
 */
#include "OMKSecureChannel.h"

#include "OMKInetConnection.h"
#include "TransportFailure.h"
#include "OMKWireForm.h"

namespace {

// One exchange; the body, or an empty text when the exchange failed.
std::string exchange(const std::string &url, int method, int contentType) {
  OMKInetRequest request(url, method, contentType);
  OMKInetResponse response;
  OMKInetConnection connection(&request, &response);
  if (connection.sendRequest() != 0) return {};
  // An error page is not the relay's answer, whatever its body holds.
  if (response.statusCode() < 200 || response.statusCode() > 299) {
    // The transfer itself worked, so the status is the only sign of failure; a 404 with the reason
    // "Not Found" is recorded as "HTTP 404 Not Found".
    omk::transfer::recordHttpStatus(response.statusCode(), response.reasonPhrase());
    return {};
  }
  return response.getBody();
}

}  // namespace

OMKSecureChannel::OMKSecureChannel(std::string serverURL, std::span<const uint8_t> trustedRoot)
    : m_serverURL(std::move(serverURL)), m_trustedRoot(trustedRoot.begin(), trustedRoot.end()) {}

int OMKSecureChannel::setServicePath(const char *path) {
  if (path == nullptr) return -1;
  m_servicePath = path;
  return 0;
}

int OMKSecureChannel::setServerCertificatePath(const char *path) {
  if (path == nullptr) return -1;
  m_serverCertificatePath = path;
  return 0;
}

int OMKSecureChannel::initialize() {
  std::string body = exchange(m_serverURL + m_serverCertificatePath, OMKInetRequest::kGet, OMKInetRequest::kTextHtml);
  if (body.empty()) return -1;
  m_serverCertificateText = std::move(body);
  m_envelope = std::make_unique<OMKSecureEnvelope>(m_serverCertificateText, m_trustedRoot);
  return 0;
}

int OMKSecureChannel::sendSecureRequest(OMKMessage &request, OMKMessage &response) {
  if (!m_envelope) return -1;
  std::string sealed;
  if (m_envelope->seal(request, sealed) != 0) return -1;
  // The sealed text is handed over as the URL's query; exchange takes no separate body.
  const std::string url = m_serverURL + m_servicePath + "?" + std::string(omk::wire::kFormField) + sealed;
  const std::string body = exchange(url, OMKInetRequest::kPost, OMKInetRequest::kFormUrlEncoded);
  // A 2xx answer with an empty body ends here too, since exchange returns the same empty text for
  // it as for a failure.
  if (body.empty()) return -1;
  return m_envelope->open(body, response) == 0 ? 0 : -1;
}
