// Small helpers over the crypto library's hashes for the derivations in this folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "VortaAcCrypto.h"

namespace omk::ssl::crypto {

// Feeds each part to state; false when the library fails.
inline bool hashParts(QC_HASH_STATE &state, std::initializer_list<std::span<const uint8_t>> parts) {
  for (auto part : parts) {
    if (QC_Hash_Update(&state, part.data(), static_cast<uint32_t>(part.size())) != 0) return false;
  }
  return true;
}

// Finishes state into out, which holds exactly the digest length; false when the library fails.
inline bool finishHash(QC_HASH_STATE &state, std::span<uint8_t> out) {
  uint32_t n = static_cast<uint32_t>(out.size());
  return QC_Hash_Final(&state, out.data(), &n) == 0 && n == out.size();
}

// hash(parts...) into out (exactly the digest length).
inline bool digestOf(int algorithm, std::initializer_list<std::span<const uint8_t>> parts, std::span<uint8_t> out) {
  QC_HASH_STATE state;
  return QC_Hash_Init(&state, algorithm) == 0 && hashParts(state, parts) && finishHash(state, out);
}

// Bytes of a text, for hashing labels.
inline std::span<const uint8_t> textBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

}  // namespace omk::ssl::crypto
