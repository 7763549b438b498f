// The library's own OpenSSL context: the default and legacy providers (SEED, DES and RC4 live in the
// legacy one) loaded into a private OSSL_LIB_CTX, so the process-wide default stays as it is.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

namespace qc {

// The private library context, or null when it could not be set up.
OSSL_LIB_CTX *libraryContext();

// The cipher for an algorithm number and key length (3DES takes 24 or 16 bytes) into *cipher:
// 0, QC_ERR_UNKNOWN_ALGORITHM, QC_ERR_BAD_LENGTH for a key length the cipher does not take, or
// QC_ERR_ENGINE when the provider that holds it could not be loaded.
int cipherFor(int algorithm, uint32_t keyLength, const EVP_CIPHER **cipher);

// The engine's one-pass AES-128-CBC with HMAC-SHA1, or null when this machine's provider has none
// (it offers it only where the processor has the instructions it is written for).
const EVP_CIPHER *stitchedAes128Sha1();

}  // namespace qc
