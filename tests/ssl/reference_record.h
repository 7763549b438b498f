// An independent record protector built straight on OpenSSL's EVP interface (legacy provider for
// SEED, DES and RC4): MACs from EVP digests and HMAC, CBC chaining left to one running EVP context
// per direction. It can also seal arbitrary plaintext, to build records with chosen padding.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "crypto/suite_params.h"
#include "crypto/version.h"

namespace omk::test {

class ReferenceRecord {
 public:
  ReferenceRecord(omk::ssl::crypto::Version version, const omk::ssl::crypto::SuiteParams &suite,
                  std::vector<uint8_t> macSecret, std::vector<uint8_t> key, std::vector<uint8_t> iv, bool encrypt);
  ~ReferenceRecord();

  // MAC of a fragment with the next sequence number (which it then advances).
  std::vector<uint8_t> mac(uint8_t type, uint16_t version, const std::vector<uint8_t> &fragment);
  // fragment || MAC || minimal padding, encrypted.
  std::vector<uint8_t> protect(uint8_t type, uint16_t version, const std::vector<uint8_t> &fragment);
  // Runs the cipher over bytes as they are (whole blocks for CBC).
  std::vector<uint8_t> cipher(const std::vector<uint8_t> &bytes);

 private:
  omk::ssl::crypto::Version version_;
  const omk::ssl::crypto::SuiteParams &suite_;
  std::vector<uint8_t> macSecret_;
  uint64_t sequence_ = 0;
  EVP_CIPHER_CTX *ctx_ = nullptr;
};

}  // namespace omk::test
