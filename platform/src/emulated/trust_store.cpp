/*
 * Reads the whole PEM bundle named by SSL_CERT_FILE, or a default one when that is unset or empty;
 * an unopenable file gives an empty string.
 */
#include "platform/trust_store.h"

#include <fstream>
#include <sstream>

#include "platform/environment.h"

namespace platform {

std::string systemRootCertificatesPem() {
  std::string file;
  if (!environmentVariable("SSL_CERT_FILE", file) || file.empty()) file = "/etc/ssl/certs/ca-certificates.crt";
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace platform
