#include <openssl/crypto.h>

#include <cstring>

#include "VortaAcCrypto.h"

namespace {

// memset called through a pointer the compiler must read at run time, so the zeroing of memory
// that is never read again cannot be left out, while the C library's fast memset does the work.
void *(*const volatile g_zero)(void *, int, size_t) = std::memset;

}  // namespace

extern "C" {

void QC_Memory_Wipe(void *pointer, size_t length) {
  if (pointer != nullptr && length > 0) g_zero(pointer, 0, length);
}

int QC_Memory_Equal(const void *a, const void *b, size_t length) {
  if (length == 0) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return CRYPTO_memcmp(a, b, length) == 0 ? 1 : 0;
}

}  // extern "C"
