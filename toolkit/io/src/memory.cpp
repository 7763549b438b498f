// One heap for every deliverable: the C run time's, reached through the toolkit so that a text made
// by one library can be released by another.
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "VortaAcIO.h"

namespace {

// memset called through a pointer the compiler must read at run time, so the zeroing of memory
// that is never read again cannot be left out, while the C library's fast memset does the work.
void *(*const volatile g_zero)(void *, int, size_t) = std::memset;

}  // namespace

extern "C" {

void *VLT_malloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void *VLT_calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) return std::calloc(1, 1);
  return std::calloc(count, size);
}

void *VLT_realloc(void *pointer, size_t size) { return std::realloc(pointer, size == 0 ? 1 : size); }

void VLT_free(void *pointer) { std::free(pointer); }

void VLT_Memory_Wipe(void *pointer, size_t length) {
  if (pointer != nullptr && length != 0) g_zero(pointer, 0, length);
}

int VLT_Memory_Equal(const void *a, const void *b, size_t length) {
  if (length == 0) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return CRYPTO_memcmp(a, b, length) == 0 ? 1 : 0;
}

}  // extern "C"
