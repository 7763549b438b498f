// The toolkit's own library context (default and legacy providers; the process default context is
// left alone), algorithm look-ups in it, and the guard every exported function runs in.
#pragma once

#include <openssl/err.h>

#include <new>
#include <utility>

#include "VortaAcPKI.h"
#include "owners.h"

namespace vlt {

// The toolkit's context; the legacy provider (SEED) is loaded when the system has it.
OSSL_LIB_CTX *libctx();

// Algorithm look-ups in the toolkit's context; null when the algorithm is not offered.
MdPtr fetchMd(const char *name);
CipherPtr fetchCipher(const char *name);

// The EVP digest name of a VLT_HASH_* selector, or null.
const char *hashName(int algorithm);

// Runs the body of an exported function: OpenSSL errors it leaves behind are dropped, and no C++
// exception crosses the C interface.
template <typename F>
int guarded(F &&body) noexcept {
  ERR_set_mark();
  int rc;
  try {
    rc = std::forward<F>(body)();
  } catch (const std::bad_alloc &) {
    rc = VLT_ERR_PKI_NO_MEMORY;
  } catch (...) {
    rc = VLT_ERR_PKI_CRYPTO;
  }
  ERR_pop_to_mark();
  return rc;
}

}  // namespace vlt
