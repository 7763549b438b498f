// The machine's trusted root certificates.
#pragma once

#include <string>

namespace platform {

// CertOpenSystemStore("ROOT"): the host's CA bundle as PEM text (SSL_CERT_FILE when set, else the
// ca-certificates bundle); empty when there is none.
std::string systemRootCertificatesPem();

}  // namespace platform
