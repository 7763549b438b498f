// How the relay files a certificate: under an identifier made from the hash code with a secret
// pepper (HMAC-SHA256), encrypted with AES-256-GCM under a key derived from the pepper and the
// hash code. A copy of the store alone gives neither the codes nor the certificates, and one
// item's key opens no other.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omk/secret.h"

namespace omk::relay {

class ItemCrypto {
 public:
  static constexpr size_t kPepperBytes = 32;

  explicit ItemCrypto(omk::SecretBytes pepper);
  ~ItemCrypto();
  ItemCrypto(const ItemCrypto &) = delete;
  ItemCrypto &operator=(const ItemCrypto &) = delete;

  // The store's identifier of a hash code: lower-case hexadecimal of 32 bytes. Hash codes are
  // compared without regard to letter case.
  std::string identifier(std::string_view hashCode) const;
  // nonce (12) || ciphertext || tag (16); the identifier is bound in as associated data. false
  // when the engine fails.
  bool seal(std::string_view hashCode, std::span<const uint8_t> item, std::vector<uint8_t> &sealed) const;
  // false when the bytes were not sealed for this hash code under this pepper, or were changed.
  bool open(std::string_view hashCode, std::span<const uint8_t> sealed, omk::SecretBytes &item) const;

 private:
  omk::SecretBytes derive(std::string_view label, std::string_view hashCode) const;

  // HMAC-SHA256 keyed with the pepper once; each derivation runs on a copy of it, so the
  // algorithm is not looked up and the key not set up again for every item.
  EVP_MAC_CTX *m_mac = nullptr;
};

// The pepper of a relay: read from path, or made (32 random bytes, mode 0600) when the file does
// not exist. false with a reason when the file is readable by others, has the wrong size, or
// cannot be read or made.
bool loadOrCreatePepper(const std::string &path, omk::SecretBytes &pepper, std::string &error);
// The data folder, made 0700; an existing one the relay owns is made 0700 too (the current
// folder, the default, is only warned about). false with a reason when it cannot be made.
bool makePrivateFolder(const std::string &path, std::string &error);

}  // namespace omk::relay
