/*
 * Sets up one private OpenSSL context on first use and serves the ciphers fetched from it for the
 * rest of the process. Callers go through cipherFor or stitchedAes128Sha1, which share the same
 * constant instance; the pointers they get are borrowed and must not be freed.
 */
#include "engine.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include "VortaAcCrypto.h"

namespace qc {
namespace {

// The order must match the names array in the constructor, since the slot is the index into both;
// kSlots is the count.
enum CipherSlot { kAes128Cbc, kDesCbc, kSeedCbc, kDes3Cbc, kDes2Cbc, kRc4, kSlots };

struct Engine {
  OSSL_LIB_CTX *context = nullptr;
  const EVP_CIPHER *ciphers[kSlots] = {};
  const EVP_CIPHER *stitched = nullptr;

  // An early return or failed fetch leaves null entries, which cipherFor later reports as
  // QC_ERR_ENGINE.
  Engine() {
    context = OSSL_LIB_CTX_new();
    if (context == nullptr) return;
    // Both providers stay loaded for the life of the process, as the context does.
    if (OSSL_PROVIDER_load(context, "default") == nullptr || OSSL_PROVIDER_load(context, "legacy") == nullptr) return;
    const char *names[kSlots] = {"AES-128-CBC", "DES-CBC", "SEED-CBC", "DES-EDE3-CBC", "DES-EDE-CBC", "RC4"};
    for (int i = 0; i < kSlots; ++i) ciphers[i] = EVP_CIPHER_fetch(context, names[i], nullptr);
    // Absent on processors without the instructions; that is no error worth leaving queued.
    ERR_set_mark();
    stitched = EVP_CIPHER_fetch(context, "AES-128-CBC-HMAC-SHA1", nullptr);
    ERR_pop_to_mark();
  }
};

const Engine &engine() {
  static const Engine instance;  // thread-safe one-time set-up
  return instance;
}

}  // namespace

OSSL_LIB_CTX *libraryContext() { return engine().context; }

int cipherFor(int algorithm, uint32_t keyLength, const EVP_CIPHER **cipher) {
  const Engine &e = engine();
  int slot;
  switch (algorithm) {
    case QC_CIPHER_AES128:
      slot = keyLength == 16 ? kAes128Cbc : -1;
      break;
    case QC_CIPHER_DES:
      slot = keyLength == 8 ? kDesCbc : -1;
      break;
    case QC_CIPHER_SEED:
      slot = keyLength == 16 ? kSeedCbc : -1;
      break;
    case QC_CIPHER_3DES_EDE:
      // For 3DES the key length picks the variant: 24 bytes select three-key EDE, 16 two-key EDE.
      slot = keyLength == 24 ? kDes3Cbc : keyLength == 16 ? kDes2Cbc : -1;
      break;
    case QC_CIPHER_RC4:
      slot = keyLength == 16 ? kRc4 : -1;
      break;
    default:
      return QC_ERR_UNKNOWN_ALGORITHM;
  }
  // *cipher is left untouched for a bad key length or unknown algorithm.
  if (slot < 0) return QC_ERR_BAD_LENGTH;
  *cipher = e.ciphers[slot];
  return *cipher != nullptr ? 0 : QC_ERR_ENGINE;
}

const EVP_CIPHER *stitchedAes128Sha1() { return engine().stitched; }

}  // namespace qc
