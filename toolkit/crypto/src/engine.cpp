#include "engine.h"

#include <openssl/provider.h>

#include "VortaAcCrypto.h"

namespace qc {
namespace {

enum CipherSlot { kAes128Cbc, kDesCbc, kSeedCbc, kDes3Cbc, kDes2Cbc, kRc4, kSlots };

struct Engine {
  OSSL_LIB_CTX *context = nullptr;
  const EVP_CIPHER *ciphers[kSlots] = {};

  Engine() {
    context = OSSL_LIB_CTX_new();
    if (context == nullptr) return;
    // Both providers stay loaded for the life of the process, as the context does.
    if (OSSL_PROVIDER_load(context, "default") == nullptr || OSSL_PROVIDER_load(context, "legacy") == nullptr) return;
    const char *names[kSlots] = {"AES-128-CBC", "DES-CBC", "SEED-CBC", "DES-EDE3-CBC", "DES-EDE-CBC", "RC4"};
    for (int i = 0; i < kSlots; ++i) ciphers[i] = EVP_CIPHER_fetch(context, names[i], nullptr);
  }
};

const Engine &engine() {
  static const Engine instance;  // thread-safe one-time set-up
  return instance;
}

}  // namespace

OSSL_LIB_CTX *libraryContext() { return engine().context; }

const EVP_CIPHER *cipherFor(int algorithm, uint32_t keyLength) {
  const Engine &e = engine();
  switch (algorithm) {
    case QC_CIPHER_AES128:
      return keyLength == 16 ? e.ciphers[kAes128Cbc] : nullptr;
    case QC_CIPHER_DES:
      return keyLength == 8 ? e.ciphers[kDesCbc] : nullptr;
    case QC_CIPHER_SEED:
      return keyLength == 16 ? e.ciphers[kSeedCbc] : nullptr;
    case QC_CIPHER_3DES_EDE:
      return keyLength == 24 ? e.ciphers[kDes3Cbc] : keyLength == 16 ? e.ciphers[kDes2Cbc] : nullptr;
    case QC_CIPHER_RC4:
      return keyLength == 16 ? e.ciphers[kRc4] : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace qc
