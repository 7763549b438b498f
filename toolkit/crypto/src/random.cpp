/*
 * Fills a buffer with random bytes from the generator of the library's private OpenSSL context; an
 * empty request succeeds without needing that context.
 */
#include <openssl/rand.h>

#include "VortaAcCrypto.h"
#include "engine.h"

extern "C" int QC_GetRandom(unsigned char *buffer, uint32_t length) {
  if (buffer == nullptr && length > 0) return QC_ERR_INVALID_ARGUMENT;
  if (length == 0) return 0;
  OSSL_LIB_CTX *ctx = qc::libraryContext();
  if (ctx == nullptr) return QC_ERR_ENGINE;
  return RAND_bytes_ex(ctx, buffer, length, 0) == 1 ? 0 : QC_ERR_RANDOM;
}
