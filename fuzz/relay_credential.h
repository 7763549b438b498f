// The development relay credential of the build tree, loaded once for a whole fuzz run by the
// targets that play the relay, and the message fields they read from fuzzer bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "VortaAcPKI.h"

namespace fuzzrelay {

inline std::string readText(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A message of up to eight fields read from fuzzer bytes, each a 1-byte length and its bytes (a
// length past the end takes what is left).
inline OMKMessage messageOfFields(std::span<const uint8_t> bytes) {
  std::vector<std::span<const uint8_t>> fields;
  for (size_t at = 0; at < bytes.size() && fields.size() < 8;) {
    const size_t length = std::min<size_t>(bytes[at], bytes.size() - at - 1);
    fields.push_back(bytes.subspan(at + 1, length));
    at += 1 + length;
  }
  OMKMessage message(static_cast<int32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) message.setBytes(static_cast<int32_t>(i), fields[i]);
  return message;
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
