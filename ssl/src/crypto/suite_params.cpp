/*
 * Keeps the suite parameters in one constant table and finds a row by a linear search on its code.
 * The pointer handed out refers to static storage, so it stays valid for the whole run and must
 * not be freed.
 */
#include "suite_params.h"

#include "VortaAcCrypto.h"

namespace omk::ssl::crypto {
namespace {

// Values follow the field order of SuiteParams: 0x000A has 8-byte blocks, 24 key bytes, an 8-byte
// IV and a 20-byte MAC.
constexpr SuiteParams kSuites[] = {
    {0x0001, CipherKind::Null, 0, 0, 0, 0, true, QC_HASH_MD5, 16},
    {0x0002, CipherKind::Null, 0, 0, 0, 0, true, QC_HASH_SHA1, 20},
    {0x0003, CipherKind::Stream, QC_CIPHER_RC4, 1, 5, 0, true, QC_HASH_MD5, 16},
    {0x0004, CipherKind::Stream, QC_CIPHER_RC4, 1, 16, 0, false, QC_HASH_MD5, 16},
    {0x0005, CipherKind::Stream, QC_CIPHER_RC4, 1, 16, 0, false, QC_HASH_SHA1, 20},
    {0x0009, CipherKind::Block, QC_CIPHER_DES, 8, 8, 8, false, QC_HASH_SHA1, 20},
    {0x000A, CipherKind::Block, QC_CIPHER_3DES_EDE, 8, 24, 8, false, QC_HASH_SHA1, 20},
    {0x002F, CipherKind::Block, QC_CIPHER_AES128, 16, 16, 16, false, QC_HASH_SHA1, 20},
    {0x0096, CipherKind::Block, QC_CIPHER_SEED, 16, 16, 16, false, QC_HASH_SHA1, 20},
    {0x010A, CipherKind::Block, QC_CIPHER_SEED, 16, 16, 16, false, QC_HASH_HAS160, 20},
};

}  // namespace

const SuiteParams *findSuite(uint16_t code) {
  for (const SuiteParams &s : kSuites) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

}  // namespace omk::ssl::crypto
