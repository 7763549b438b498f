#include <openssl/crypto.h>

#include "VortaAcCrypto.h"

extern "C" {

void QC_Memory_Wipe(void *pointer, size_t length) {
  if (pointer != nullptr && length > 0) OPENSSL_cleanse(pointer, length);
}

int QC_Memory_Equal(const void *a, const void *b, size_t length) {
  if (length == 0) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return CRYPTO_memcmp(a, b, length) == 0 ? 1 : 0;
}

}  // extern "C"
