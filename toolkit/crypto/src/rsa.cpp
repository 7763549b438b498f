// Big integers from bytes, RSA public keys from modulus and exponent, and PKCS#1 v1.5 encryption.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <new>
#include <vector>

#include "VortaAcCrypto.h"
#include "engine.h"
#include "omk/owner.h"

// Owns its EVP_PKEY, which is released with the record. The length is the modulus size in bytes,
// and so also the size of a ciphertext.
struct QC_RSA_PUBLICKEY {
  EVP_PKEY *key = nullptr;
  uint32_t length = 0;
};

namespace {

using Bignum = omk::Owner<BIGNUM, BN_free>;
using ParamBuilder = omk::Owner<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = omk::Owner<OSSL_PARAM, OSSL_PARAM_free>;
using PkeyCtx = omk::Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// Empty when memory runs out: the only place in this library where C++ could throw, so no exception
// reaches the exported functions.
Bignum toBignum(const QC_BIGINT &number) noexcept {
  try {
    std::vector<unsigned char> le(size_t(number.count) * 4);
    for (uint32_t i = 0; i < number.count; ++i) {
      // Words run from least to most significant and are split by shifts, so the result does not
      // depend on the machine's byte order: the single word 0x00010001 becomes 01 00 01 00, which
      // reads back as 65537.
      for (int j = 0; j < 4; ++j) le[4 * i + j] = static_cast<unsigned char>(number.words[i] >> (8 * j));
    }
    return Bignum(BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr));
  } catch (const std::bad_alloc &) {
    return Bignum();
  }
}

// A number with no words counts as zero too.
bool isZero(const QC_BIGINT &number) {
  for (uint32_t i = 0; i < number.count; ++i) {
    if (number.words[i] != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// With zero words the number starts with a null array, which QC_PKCS1_OS2IP replaces when it needs
// room. The count stays 0 even when capacity is reserved.
QC_BIGINT *QC_BigInt_New(uint32_t words) {
  auto *number = new (std::nothrow) QC_BIGINT{0, 0, nullptr};
  if (number == nullptr) return nullptr;
  if (words > 0) {
    number->words = new (std::nothrow) uint32_t[words]();
    if (number->words == nullptr) {
      delete number;
      return nullptr;
    }
    number->capacity = words;
  }
  return number;
}

void QC_BigInt_Free(QC_BIGINT *number) {
  if (number == nullptr) return;
  // Covers the whole capacity, not just the words in use, and must come before the array is
  // released.
  QC_Memory_Wipe(number->words, size_t(number->capacity) * sizeof(uint32_t));
  delete[] number->words;
  delete number;
}

int QC_PKCS1_OS2IP(QC_BIGINT *number, const unsigned char *bytes, uint32_t length) {
  if (number == nullptr || (bytes == nullptr && length > 0) || number->count > number->capacity)
    return QC_ERR_INVALID_ARGUMENT;
  // Leading zero bytes are dropped so that they neither enlarge the array nor count as words; an
  // input of only zeros ends with a count of 0.
  while (length > 0 && bytes[0] == 0) {
    ++bytes;
    --length;
  }
  uint32_t needed = (length + 3) / 4;
  if (needed > number->capacity) {
    // The new array is obtained before the old one is touched, so running out of memory leaves the
    // number with its former value.
    auto *grown = new (std::nothrow) uint32_t[needed]();
    if (grown == nullptr) return QC_ERR_NO_MEMORY;
    QC_Memory_Wipe(number->words, size_t(number->capacity) * sizeof(uint32_t));
    delete[] number->words;
    number->words = grown;
    number->capacity = needed;
  }
  // The bytes are merged with OR below, so bits left from an earlier value would mix into the new
  // one.
  for (uint32_t i = 0; i < number->capacity; ++i) number->words[i] = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t fromEnd = length - 1 - i;
    // The first byte is the most significant. For 01 02 03 04 05, the 01 is 4 from the end and
    // lands in word 1, while the other four make word 0 equal to 0x02030405.
    number->words[fromEnd / 4] |= uint32_t(bytes[i]) << (8 * (fromEnd % 4));
  }
  number->count = needed;
  return 0;
}

int QC_RSA_PublicKey_New(QC_RSA_PUBLICKEY **key, const QC_BIGINT *modulus, const QC_BIGINT *exponent) {
  if (key == nullptr || modulus == nullptr || exponent == nullptr || modulus->count > modulus->capacity ||
      exponent->count > exponent->capacity)
    return QC_ERR_INVALID_ARGUMENT;
  *key = nullptr;
  if (isZero(*modulus) || isZero(*exponent)) return QC_ERR_RSA;
  OSSL_LIB_CTX *libctx = qc::libraryContext();
  if (libctx == nullptr) return QC_ERR_ENGINE;
  Bignum n = toBignum(*modulus);
  Bignum e = toBignum(*exponent);
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!n || !e || !builder) return QC_ERR_NO_MEMORY;
  // The builder keeps only pointers to these numbers until OSSL_PARAM_BLD_to_param copies them, so
  // n and e must outlive that call.
  if (OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return QC_ERR_NO_MEMORY;
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr));
  if (!params || !ctx) return QC_ERR_NO_MEMORY;
  EVP_PKEY *pkey = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return QC_ERR_RSA;
  auto *result = new (std::nothrow) QC_RSA_PUBLICKEY;
  if (result == nullptr) {
    // No owner holds pkey yet, so this path has to free it by hand; from the assignment below, the
    // new record owns it.
    EVP_PKEY_free(pkey);
    return QC_ERR_NO_MEMORY;
  }
  result->key = pkey;
  // Counted from the number itself, so leading zero bytes in the caller's modulus do not add to
  // it; a 2048-bit modulus gives 256.
  result->length = static_cast<uint32_t>(BN_num_bytes(n.get()));
  *key = result;
  return 0;
}

void QC_RSA_PublicKey_Free(QC_RSA_PUBLICKEY *key) {
  if (key == nullptr) return;
  EVP_PKEY_free(key->key);
  delete key;
}

uint32_t QC_RSA_PublicKey_Length(const QC_RSA_PUBLICKEY *key) { return key == nullptr ? 0 : key->length; }

int QC_PKCS1_V15_Encrypt(unsigned char *out, uint32_t *outLength, const unsigned char *in, uint32_t inLength,
                         const QC_RSA_PUBLICKEY *key) {
  if (out == nullptr || outLength == nullptr || (in == nullptr && inLength > 0) || key == nullptr ||
      key->key == nullptr)
    return QC_ERR_INVALID_ARGUMENT;
  // The size needed is not written back on this failure; callers get it from
  // QC_RSA_PublicKey_Length.
  if (*outLength < key->length) return QC_ERR_BUFFER_TOO_SMALL;
  // Type 2 padding needs at least 8 random bytes plus three fixed ones.
  if (key->length < 11 || inLength > key->length - 11) return QC_ERR_BAD_LENGTH;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(qc::libraryContext(), key->key, nullptr));
  if (!ctx) return QC_ERR_NO_MEMORY;
  // Goes in as the room available and comes back as the bytes written; the caller's length changes
  // only on success. The padding is random, so encrypting the same input twice gives different
  // output.
  size_t n = *outLength;
  if (EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), out, &n, in, inLength) != 1)
    return QC_ERR_RSA;
  *outLength = static_cast<uint32_t>(n);
  return 0;
}

}  // extern "C"
