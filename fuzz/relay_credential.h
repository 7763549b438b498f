// The development relay credential of the build tree, loaded once for a whole fuzz run by the
// targets that play the relay.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "OMKRelayEnvelope.h"
#include "VortaAcPKI.h"

namespace fuzzrelay {

inline std::string readText(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RelayCredential {
  std::string certificate = readText(OMK_FUZZ_RELAY_CERT);
  VLT_PRIVATE_KEY key{};
  VLT_PREPARED_KEY *prepared = nullptr;
  RelayCredential() {
    if (certificate.empty() || omk::wire::loadRelayPrivateKey(readText(OMK_FUZZ_RELAY_KEY), key) != 0 ||
        VLT_PreparedKey_New(&prepared, &key) != 0)
      std::abort();
  }
};

inline const RelayCredential &relay() {
  static const RelayCredential *r = new RelayCredential();  // for the whole run
  return *r;
}

}  // namespace fuzzrelay
