/*
 * Checks RSA public-key encryption against OpenSSL. OpenSSL generates a key pair, bnBytes exports
 * its modulus and exponent as big-endian bytes, and buildKey turns those into a QC public key.
 * What that key encrypts must open with the OpenSSL private key. Separate tests pin the word order
 * of the big integer and the refusal of a zero modulus.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "VortaAcCrypto.h"
#include "omk/owner.h"

namespace {

// EVP_PKEY_get_bn_param allocates the number because bn starts out null, so it is freed here.
// BN_num_bytes counts no leading zeros, which is exactly what BN_bn2bin writes.
std::vector<uint8_t> bnBytes(EVP_PKEY *key, const char *name) {
  BIGNUM *bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
  std::vector<uint8_t> out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

struct QcKey {
  QC_RSA_PUBLICKEY *key = nullptr;
  ~QcKey() { QC_RSA_PublicKey_Free(key); }
};

// A step runs only while rc is 0, so the first error is the one returned. Both integers are freed
// on success and failure alike, and the tests go on using the key afterwards.
int buildKey(const std::vector<uint8_t> &modulus, const std::vector<uint8_t> &exponent, QcKey &out) {
  QC_BIGINT *n = QC_BigInt_New(1);
  QC_BIGINT *e = QC_BigInt_New(1);
  int rc = QC_PKCS1_OS2IP(n, modulus.data(), static_cast<uint32_t>(modulus.size()));
  if (rc == 0) rc = QC_PKCS1_OS2IP(e, exponent.data(), static_cast<uint32_t>(exponent.size()));
  if (rc == 0) rc = QC_RSA_PublicKey_New(&out.key, n, e);
  QC_BigInt_Free(n);
  QC_BigInt_Free(e);
  return rc;
}

}  // namespace

TEST(QcBigInt, ReadsBigEndianBytesIntoLittleEndianWords) {
  QC_BIGINT *n = QC_BigInt_New(0);
  // The leading zeros add no word: of the five bytes left, the last four form words[0] and the
  // 0x01 before them lands in words[1].
  const uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(QC_PKCS1_OS2IP(n, bytes, sizeof bytes), 0);
  ASSERT_EQ(n->count, 2u);
  EXPECT_EQ(n->words[0], 0x02030405u);
  EXPECT_EQ(n->words[1], 0x01u);
  QC_BigInt_Free(n);
}

// Encryption to a key built from modulus and exponent bytes opens with OpenSSL's private key.
TEST(QcRsa, Pkcs1EncryptionOpensWithThePrivateKey) {
  omk::Owner<EVP_PKEY, EVP_PKEY_free> pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
  ASSERT_TRUE(pair);
  QcKey key;
  ASSERT_EQ(buildKey(bnBytes(pair.get(), OSSL_PKEY_PARAM_RSA_N), bnBytes(pair.get(), OSSL_PKEY_PARAM_RSA_E), key), 0);
  EXPECT_EQ(QC_RSA_PublicKey_Length(key.key), 128u);

  std::vector<uint8_t> premaster(48);
  for (size_t i = 0; i < premaster.size(); ++i) premaster[i] = static_cast<uint8_t>(i + 3);
  std::vector<uint8_t> sealed(128), again(128);
  // The length goes in as the room in the output buffer and comes back as the bytes written.
  uint32_t length = 128, length2 = 128;
  ASSERT_EQ(QC_PKCS1_V15_Encrypt(sealed.data(), &length, premaster.data(), 48, key.key), 0);
  ASSERT_EQ(QC_PKCS1_V15_Encrypt(again.data(), &length2, premaster.data(), 48, key.key), 0);
  EXPECT_EQ(length, 128u);
  EXPECT_NE(sealed, again);  // random padding

  omk::Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(pair.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
  std::vector<uint8_t> opened(128);
  size_t openedLength = opened.size();
  ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), opened.data(), &openedLength, sealed.data(), length), 1);
  opened.resize(openedLength);
  EXPECT_EQ(opened, premaster);

  // 117 bytes is the most a 1024-bit key can carry with its 11 bytes of padding.
  std::vector<uint8_t> tooLong(118);
  length = 128;
  EXPECT_EQ(QC_PKCS1_V15_Encrypt(sealed.data(), &length, tooLong.data(), 118, key.key), QC_ERR_BAD_LENGTH);
  // One byte short of the 128 that a 1024-bit key produces.
  length = 127;
  EXPECT_EQ(QC_PKCS1_V15_Encrypt(sealed.data(), &length, premaster.data(), 48, key.key), QC_ERR_BUFFER_TOO_SMALL);
}

TEST(QcRsa, RefusesAZeroModulus) {
  QcKey key;
  EXPECT_EQ(buildKey({0, 0}, {1, 0, 1}, key), QC_ERR_RSA);
  EXPECT_EQ(key.key, nullptr);
}
