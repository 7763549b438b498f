/*
 * Plays the relay on top of the loopback peer. A GET of the certificate path gets the PEM text;
 * any other request is taken as a sealed form body, opened with the relay key, passed to the
 * test's function and answered with a sealed response.
 */
#include "scripted_relay.h"

#include <fstream>
#include <sstream>

#include "OMKRelayEnvelope.h"
#include "OMKWireForm.h"

namespace omk::test {
namespace {

std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ScriptedRelay::ScriptedRelay(const std::string &pkiDir, Service service)
    : certificate_(fileText(pkiDir + "/relay.pem")), key_(fileText(pkiDir + "/relay.key")), service_(std::move(service)) {
  // Created last, because its thread starts at once and calls back into the members set above.
  peer_ = std::make_unique<LoopbackPeer>([this](const PeerRequest &request) { return answer(request); });
}

int ScriptedRelay::serviceRequests() const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const PeerRequest &request : peer_->requests()) n += request.line().rfind("POST /OMKService", 0) == 0;
  return n;
}

std::vector<std::string> ScriptedRelay::requestLines() const {
  std::vector<std::string> lines;
  for (const PeerRequest &request : peer_->requests()) lines.push_back(request.line());
  return lines;
}

std::vector<std::string> ScriptedRelay::answer(const PeerRequest &request) {
  if (request.line().rfind("GET /OMKServerCertificate", 0) == 0) return {httpAnswer(certificate_)};
  std::string_view sealed;
  VLT_PRIVATE_KEY key{};
  OMKRelayEnvelope envelope;
  OMKMessage opened;
  std::string body;
  if (omk::wire::loadRelayPrivateKey(key_, key) == 0 && omk::wire::sealedFromFormBody(request.body, sealed) &&
      envelope.openRequest(sealed, key, opened) == 0) {
    OMKMessage response(5);
    service_(opened, response);
    envelope.sealResponse(response, body);
  }
  // Runs whether or not the request could be opened. In the failing case `body` is still empty and
  // goes out under status 200.
  VLT_PrivateKey_Reset(&key);
  return {httpAnswer(body)};
}

}  // namespace omk::test
