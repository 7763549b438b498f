// Password-based encryption of PKCS#8 keys: the NPKI seedCBCWithSHA1 scheme, PBES2 (PBKDF2 with an
// HMAC, SEED / AES / 3DES in CBC mode) and PBES1 pbeWithSHA1And3-KeyTripleDES-CBC.
#pragma once

#include <string>

#include "vlt_der.h"
#include "owners.h"

namespace vlt {

struct PbeParams {
  enum class Scheme { SeedCbcWithSha1, Pbes2, Pbes1Sha1TripleDes };
  Scheme scheme = Scheme::SeedCbcWithSha1;
  Bytes salt;
  uint64_t iterations = 0;
  // PBES2 only.
  std::string cipher;         // EVP name
  Bytes cipherOid;            // contents octets
  size_t keyLength = 0;       // the cipher's key length
  bool keyLengthPresent = false;
  std::string prf = "SHA1";   // digest of the HMAC
  Bytes prfElement;           // the PRF AlgorithmIdentifier as it was encoded; empty when absent
  Bytes iv;
};

// Reads an AlgorithmIdentifier of one of the schemes; a toolkit code on failure.
int parsePbe(der::Span algorithmIdentifier, PbeParams &params);
// The AlgorithmIdentifier of params.
Bytes encodePbe(const PbeParams &params);
// Default parameters of a VLT_PKCS8_* scheme, with fresh salt and IV.
int defaultPbe(int scheme, uint64_t iterations, PbeParams &params);
// Keeps scheme, cipher, PRF and iteration count; draws a new salt (and IV).
int refreshPbe(PbeParams &params);
// Encrypts or decrypts in under password.
int pbeCrypt(const PbeParams &params, std::span<const uint8_t> password, bool encrypt, std::span<const uint8_t> in,
             Secret &out);

}  // namespace vlt
