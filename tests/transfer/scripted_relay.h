// A relay played by the test: GET of the certificate path answers the build's development relay
// certificate (or a given one); POST of the service path opens the sealed request with the relay
// key and answers what the test's function makes of the request message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "loopback_peer.h"

namespace omk::test {

class ScriptedRelay {
 public:
  // The answer to one opened request; return false to answer with a raw body instead (rawBody).
  using Service = std::function<void(const OMKMessage &request, OMKMessage &response)>;

  // pkiDir: the development relay PKI (relay.pem, relay.key).
  ScriptedRelay(const std::string &pkiDir, Service service);

  std::string url() const { return peer_->url(); }
  // Requests that reached the service path, and every request line seen.
  int serviceRequests() const;
  std::vector<std::string> requestLines() const;

  // Replaces the certificate served (PEM text); empty serves an empty body.
  void serveCertificate(std::string pem) { certificate_ = std::move(pem); }

 private:
  std::vector<std::string> answer(const PeerRequest &request);

  std::string certificate_;
  std::string key_;
  Service service_;
  std::unique_ptr<LoopbackPeer> peer_;
};

}  // namespace omk::test
