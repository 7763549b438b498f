/*
 * Tests the QC_ cipher calls and QC_GetRandom against known vectors and expected error codes.
 * Block ciphers go through the one-shot calls, mostly by way of the cbc helper, which converts hex
 * to bytes and back. RC4 uses the Init, Update and Free calls instead, because its key stream
 * continues from one update to the next. Further tests cover in-place encryption, refused
 * arguments and the separation from OpenSSL's default library context.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "VortaAcCrypto.h"
#include "hex_bytes.h"

using omk::test::hex;
using omk::test::unhex;

namespace {

// Runs one unpadded CBC operation on hex text and returns upper-case hex. Without rc a failure is
// reported here; with rc the code goes to the caller, which lets the refusal tests expect an
// error. A failed call yields an empty string.
std::string cbc(bool encrypt, int algorithm, const std::string &key, const std::string &iv, const std::string &in,
                int *rc = nullptr) {
  const auto k = unhex(key), v = unhex(iv), data = unhex(in);
  std::vector<uint8_t> out(data.size());
  // The length is passed by pointer: it goes in as the buffer's capacity and comes back as the
  // number of bytes written. With no padding, input and output sizes are equal.
  uint32_t length = static_cast<uint32_t>(out.size());
  const QC_CIPHER_PARAM param{QC_MODE_CBC, v.data(), static_cast<uint32_t>(v.size()), QC_CIPHER_FLAG_NO_PADDING};
  int r = (encrypt ? QC_Cipher_Encrypt : QC_Cipher_Decrypt)(out.data(), &length, data.data(),
                                                           static_cast<uint32_t>(data.size()), k.data(),
                                                           static_cast<uint32_t>(k.size()), algorithm, &param);
  if (rc != nullptr) *rc = r;
  else EXPECT_EQ(r, 0);
  return r == 0 ? hex(out.data(), length) : "";
}

}  // namespace

// Published vectors: SEED from RFC 4269 (one block, so CBC under a zero IV is the block cipher
// itself), AES-128-CBC from NIST SP 800-38A F.2.1, DES-CBC from FIPS 81; 3DES-EDE-CBC computed with
// `openssl enc -des-ede3-cbc -nopad`.
TEST(QcCipher, CbcVectorsBothWays) {
  // 32 hex digits make 16 zero bytes. The table stores c_str() pointers into this string, so it
  // must outlive the cases.
  const std::string zero16(32, '0');
  const struct {
    int algorithm;
    const char *key, *iv, *plain, *cipher;
  } cases[] = {
      {QC_CIPHER_SEED, "00000000000000000000000000000000", zero16.c_str(), "000102030405060708090A0B0C0D0E0F",
       "5EBAC6E0054E166819AFF1CC6D346CDB"},
      {QC_CIPHER_SEED, "000102030405060708090A0B0C0D0E0F", zero16.c_str(), "00000000000000000000000000000000",
       "C11F22F20140505084483597E4370F43"},
      {QC_CIPHER_SEED, "4706480851E61BE85D74BFB3FD956185", zero16.c_str(), "83A2F8A288641FB9A4E9A5CC2F131C7D",
       "EE54D13EBCAE706D226BC3142CD40D4A"},
      {QC_CIPHER_SEED, "28DBC3BC49FFD87DCFA509B11D422BE7", zero16.c_str(), "B41E6BE2EBA84A148E2EED84593C5EC7",
       "9B9B7BFCD1813CB95D0B3618F40F5122"},
      {QC_CIPHER_AES128, "2B7E151628AED2A6ABF7158809CF4F3C", "000102030405060708090A0B0C0D0E0F",
       "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51",
       "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"},
      {QC_CIPHER_DES, "0123456789ABCDEF", "1234567890ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
       "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
      {QC_CIPHER_3DES_EDE, "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "F69F2445DF4F9B17",
       "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51",
       "2079C3D53AA763E193B79E2569AB5262516570481F25B50F73C0BDA85C8E0DA7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.algorithm) + " key " + c.key);
    // Both directions are checked against the fixed texts rather than against each other, so
    // matching mistakes in encryption and decryption cannot cancel out. Rows longer than one block
    // also test the chaining: the AES row has two 16-byte blocks, the DES row three of 8 bytes.
    EXPECT_EQ(cbc(true, c.algorithm, c.key, c.iv, c.plain), c.cipher);
    EXPECT_EQ(cbc(false, c.algorithm, c.key, c.iv, c.cipher), c.plain);
  }
}

TEST(QcCipher, CbcWorksInPlace) {
  auto data = unhex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
  const auto key = unhex("2B7E151628AED2A6ABF7158809CF4F3C"), iv = unhex("000102030405060708090A0B0C0D0E0F");
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv.data(), 16, QC_CIPHER_FLAG_NO_PADDING};
  uint32_t length = static_cast<uint32_t>(data.size());
  // Input and output are the same buffer, so each block must be read before it is overwritten. CBC
  // also needs the previous ciphertext block, which by then has replaced the plaintext.
  ASSERT_EQ(QC_Cipher_Encrypt(data.data(), &length, data.data(), length, key.data(), 16, QC_CIPHER_AES128, &param), 0);
  EXPECT_EQ(hex(data), "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2");
}

TEST(QcCipher, CbcRefusesWhatItCannotDo) {
  // The names count bytes, not digits: 32 characters of '1' become 16 bytes of 0x11.
  const std::string key16(32, '1'), iv16(32, '2'), block(32, '3');
  const struct {
    const char *what;
    int algorithm;
    std::string key, iv, data;
    int expected;
  } cases[] = {
      {"partial block", QC_CIPHER_AES128, key16, iv16, block + "00", QC_ERR_BAD_LENGTH},
      {"short IV", QC_CIPHER_AES128, key16, "0011", block, QC_ERR_BAD_LENGTH},
      {"DES key of 16 bytes", QC_CIPHER_DES, key16, "0011223344556677", block, QC_ERR_BAD_LENGTH},
      {"RC4 is no block cipher", QC_CIPHER_RC4, key16, iv16, block, QC_ERR_UNKNOWN_ALGORITHM},
      {"unknown number", 3, key16, iv16, block, QC_ERR_UNKNOWN_ALGORITHM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int rc = 0;
    cbc(true, c.algorithm, c.key, c.iv, c.data, &rc);
    EXPECT_EQ(rc, c.expected);
  }
  const auto k = unhex(key16), v = unhex(iv16), d = unhex(block);
  std::vector<uint8_t> out(16);
  // One byte less than the 16 the block needs.
  uint32_t length = 15;
  QC_CIPHER_PARAM param{QC_MODE_CBC, v.data(), 16, QC_CIPHER_FLAG_NO_PADDING};
  EXPECT_EQ(QC_Cipher_Encrypt(out.data(), &length, d.data(), 16, k.data(), 16, QC_CIPHER_AES128, &param),
            QC_ERR_BUFFER_TOO_SMALL);
  // Restored to a sufficient capacity, so that the changed mode is the only reason left to refuse
  // the call.
  length = 16;
  param.mode = 1;
  EXPECT_EQ(QC_Cipher_Encrypt(out.data(), &length, d.data(), 16, k.data(), 16, QC_CIPHER_AES128, &param),
            QC_ERR_UNSUPPORTED_MODE);
}

// RFC 6229, 128-bit key 0102...10: the key stream from offset 0, produced across several updates.
TEST(QcCipher, Rc4StreamRunsOnAcrossUpdates) {
  const auto key = unhex("0102030405060708090A0B0C0D0E0F10");
  QC_CIPHER_STATE enc{}, dec{};
  // RC4 encrypts and decrypts by the same XOR, so both states are started with the encrypt call
  // and dec is later used for decryption.
  ASSERT_EQ(QC_Cipher_Encrypt_Init(&enc, key.data(), 16, QC_CIPHER_RC4), 0);
  ASSERT_EQ(QC_Cipher_Encrypt_Init(&dec, key.data(), 16, QC_CIPHER_RC4), 0);
  std::vector<uint8_t> stream(32, 0);
  // Encrypting zeros exposes the key stream itself. The split of 5 and 27 bytes falls inside the
  // first 16, so a stream that restarted at the second update would give wrong bytes from offset
  // 5.
  ASSERT_EQ(QC_Cipher_Encrypt_Update(&enc, stream.data(), stream.data(), 5), 0);
  ASSERT_EQ(QC_Cipher_Encrypt_Update(&enc, stream.data() + 5, stream.data() + 5, 27), 0);
  EXPECT_EQ(hex(stream).substr(0, 32), "9AC7CC9A609D1EF7B2932899CDE41B97");
  EXPECT_EQ(hex(stream).substr(32), "5248C4959014126A6E8A84F11D1A9E1C");
  // One update of 32 bytes must undo what two updates produced, so the cuts do not influence the
  // stream.
  ASSERT_EQ(QC_Cipher_Decrypt_Update(&dec, stream.data(), stream.data(), 32), 0);
  EXPECT_EQ(stream, std::vector<uint8_t>(32, 0));
  QC_Cipher_State_Free(&enc);
  QC_Cipher_State_Free(&dec);
  // A freed state must be refused, not used again.
  EXPECT_EQ(QC_Cipher_Encrypt_Update(&enc, stream.data(), stream.data(), 1), QC_ERR_BAD_STATE);
  // The streaming Init does not accept a block cipher, although the one-shot call knows AES-128.
  EXPECT_EQ(QC_Cipher_Encrypt_Init(&enc, key.data(), 16, QC_CIPHER_AES128), QC_ERR_UNKNOWN_ALGORITHM);
}

// The legacy ciphers come from the library's own context: the process default stays without them.
TEST(QcCipher, ProcessDefaultContextUntouched) {
  int rc = 0;
  // SEED is used first, so that whatever the library loads for it is in place when the default
  // context is examined.
  cbc(true, QC_CIPHER_SEED, std::string(32, '0'), std::string(32, '0'), std::string(32, '0'), &rc);
  ASSERT_EQ(rc, 0);
  // A null context means the process default. SEED belongs to OpenSSL's legacy provider, so a
  // successful fetch would show that the provider had been loaded there.
  EVP_CIPHER *seed = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  EXPECT_EQ(seed, nullptr);
  EVP_CIPHER_free(seed);
}

TEST(QcRandom, DrawsFreshBytes) {
  std::vector<uint8_t> a(32), b(32);
  ASSERT_EQ(QC_GetRandom(a.data(), 32), 0);
  ASSERT_EQ(QC_GetRandom(b.data(), 32), 0);
  // Two independent 32-byte draws agree with a chance of 1 in 2^256, so equality means the
  // generator repeats itself.
  EXPECT_NE(a, b);
  // A null buffer is accepted when nothing is requested, but refused once bytes must be written.
  EXPECT_EQ(QC_GetRandom(nullptr, 0), 0);
  EXPECT_EQ(QC_GetRandom(nullptr, 4), QC_ERR_INVALID_ARGUMENT);
}
