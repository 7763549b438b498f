/*
 * Derives the relay's two paths from a page-supplied extension and stores them in the host for
 * setServerURL to pass on.
 */
#include "OMKRelayProtocol.h"
#include "OMKScriptHost.h"

namespace omk::script {

std::optional<RelayPaths> relayPathsFor(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  // Both "jsp" and ".jsp" give the suffix ".jsp".
  const std::string suffix = extension.front() == '.' ? std::string(extension) : "." + std::string(extension);
  return RelayPaths{std::string(omk::wire::kServicePath) + suffix,
                    std::string(omk::wire::kServerCertificatePath) + suffix};
}

// The sessions get the new paths at the next OMKPCDownload / OMKPCUpload.
void Host::setURLExtension(std::string_view value) {
  auto paths = relayPathsFor(value);
  // An empty extension keeps the earlier paths.
  if (!paths) return;
  // The old text is wiped before the move replaces it.
  wipe(servicePath_);
  wipe(serverCertificatePath_);
  servicePath_ = std::move(paths->service);
  serverCertificatePath_ = std::move(paths->serverCertificate);
}

}  // namespace omk::script
