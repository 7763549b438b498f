// The library's own OpenSSL context: the default and legacy providers (SEED, DES and RC4 live in the
// legacy one) loaded into a private OSSL_LIB_CTX, so the process-wide default stays as it is.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

namespace qc {

// The private library context, or null when it could not be set up.
OSSL_LIB_CTX *libraryContext();

// The cipher for an algorithm number and key length (3DES takes 24 or 16 bytes), or null.
const EVP_CIPHER *cipherFor(int algorithm, uint32_t keyLength);

}  // namespace qc
