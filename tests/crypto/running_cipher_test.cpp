// Keyed CBC chains and the one-pass TLS record cipher, checked against OpenSSL's EVP interface
// doing the same work in separate passes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "VortaAcCrypto.h"
#include "hex_bytes.h"

using omk::test::hex;

namespace {

// The cast keeps the low eight bits, so the bytes wrap: seed 1 gives 1, 8, 15 and so on. As 7 is
// odd, all 256 values appear before the run repeats, and a swapped or shifted block shows up in a
// comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// AES-128-CBC or 3DES-CBC over a whole message in one EVP pass.
std::vector<uint8_t> evpCbc(const EVP_CIPHER *cipher, const std::vector<uint8_t> &key, const std::vector<uint8_t> &iv,
                            const std::vector<uint8_t> &in, bool encrypt) {
  // With padding off the output is as long as the input and no final EVP call is needed, but the
  // input must be a whole number of blocks. The callers that add TLS padding do so themselves
  // first.
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size());
  int n = 0;
  EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt, nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The state starts zeroed and is freed when the test leaves its scope, also after a refused Init
// or a failed assertion.
struct Owned {
  QC_CIPHER_STATE state{};
  ~Owned() { QC_Cipher_State_Free(&state); }
};

// Builds the 13 bytes that the TLS MAC covers ahead of the fragment: an 8-byte sequence number,
// content type 23 (application data), version and length, each with the high byte first. A length
// of 1000 is 0x03E8 and ends the header with 03 E8.
std::vector<uint8_t> header(uint64_t sequence, uint16_t version, size_t length) {
  std::vector<uint8_t> h;
  for (int i = 7; i >= 0; --i) h.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
  h.insert(h.end(), {23, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version),
                     static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  return h;
}

}  // namespace

// A message cut into uneven runs of whole blocks gives the ciphertext of one pass over all of it,
// both ways, for a 16-byte and an 8-byte block cipher.
TEST(QcCipherChain, RunsOnAcrossUpdatesLikeOnePass) {
  const struct {
    int algorithm;
    const EVP_CIPHER *evp;
    size_t keyLength, block;
  } cases[] = {{QC_CIPHER_AES128, EVP_aes_128_cbc(), 16, 16}, {QC_CIPHER_3DES_EDE, EVP_des_ede3_cbc(), 24, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.algorithm);
    // Thirteen blocks, the sum of the runs 1, 0, 5 and 7 below. The param only points at the IV
    // bytes, so iv has to stay alive through both Init calls.
    const auto key = pattern(c.keyLength, 1), iv = pattern(c.block, 2), plain = pattern(c.block * 13, 3);
    const auto expected = evpCbc(c.evp, key, iv, plain, true);
    const QC_CIPHER_PARAM param{QC_MODE_CBC, iv.data(), static_cast<uint32_t>(c.block), QC_CIPHER_FLAG_NO_PADDING};
    Owned enc, dec;
    ASSERT_EQ(QC_Cipher_CBC_Init(&enc.state, key.data(), static_cast<uint32_t>(c.keyLength), c.algorithm, &param, 1), 0);
    ASSERT_EQ(QC_Cipher_CBC_Init(&dec.state, key.data(), static_cast<uint32_t>(c.keyLength), c.algorithm, &param, 0), 0);
    std::vector<uint8_t> data = plain;
    size_t at = 0;
    // The empty run in second place must leave the chain untouched. Each update works in place,
    // and the next one must carry on from the last ciphertext block of the one before.
    for (size_t blocks : {1, 0, 5, 7}) {
      const auto n = static_cast<uint32_t>(blocks * c.block);
      ASSERT_EQ(QC_Cipher_Encrypt_Update(&enc.state, data.data() + at, data.data() + at, n), 0);
      at += n;
    }
    EXPECT_EQ(hex(data), hex(expected));
    // Decryption is cut at 4 and 9 blocks, so its boundary falls inside the 5-block run of the
    // encryption: the cuts need not match. Working in place overwrites the ciphertext block that
    // the next block is chained to, so the cipher has to keep it.
    ASSERT_EQ(QC_Cipher_Decrypt_Update(&dec.state, data.data(), data.data(), static_cast<uint32_t>(4 * c.block)), 0);
    ASSERT_EQ(QC_Cipher_Decrypt_Update(&dec.state, data.data() + 4 * c.block, data.data() + 4 * c.block,
                                       static_cast<uint32_t>(9 * c.block)),
              0);
    EXPECT_EQ(data, plain);
  }
}

TEST(QcCipherChain, RefusesWhatItCannotDo) {
  const auto key = pattern(16, 1), iv = pattern(16, 2);
  std::vector<uint8_t> data(32);
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv.data(), 16, QC_CIPHER_FLAG_NO_PADDING};
  const QC_CIPHER_PARAM shortIv{QC_MODE_CBC, iv.data(), 8, QC_CIPHER_FLAG_NO_PADDING};
  Owned s;
  // An 8-byte IV is too short for the 16-byte AES block.
  EXPECT_EQ(QC_Cipher_CBC_Init(&s.state, key.data(), 16, QC_CIPHER_AES128, &shortIv, 1), QC_ERR_BAD_LENGTH);
  EXPECT_EQ(QC_Cipher_CBC_Init(&s.state, key.data(), 16, QC_CIPHER_RC4, &param, 1), QC_ERR_UNKNOWN_ALGORITHM);
  EXPECT_EQ(QC_Cipher_CBC_Init(&s.state, key.data(), 15, QC_CIPHER_AES128, &param, 1), QC_ERR_BAD_LENGTH);
  // After three refused Init calls the state is still unusable, so an update is turned away rather
  // than run with a half-set key.
  EXPECT_EQ(QC_Cipher_Encrypt_Update(&s.state, data.data(), data.data(), 16), QC_ERR_BAD_STATE);
  ASSERT_EQ(QC_Cipher_CBC_Init(&s.state, key.data(), 16, QC_CIPHER_AES128, &param, 1), 0);
  EXPECT_EQ(QC_Cipher_Encrypt_Update(&s.state, data.data(), data.data(), 17), QC_ERR_BAD_LENGTH);
  EXPECT_EQ(QC_Cipher_Decrypt_Update(&s.state, data.data(), data.data(), 16), QC_ERR_BAD_STATE);  // wrong way
  uint8_t running[16];
  // Neither refused update consumed anything, so the running IV is still the one given to Init.
  EXPECT_EQ(QC_Cipher_State_IV(&s.state, running, 16, 0), 0);
  EXPECT_EQ(hex(running, 16), hex(iv));
}

// Records sealed one after another equal MAC, padding and CBC done separately by EVP with the IV
// chaining from record to record; they open again, and a changed byte or MAC header fails.
TEST(QcTlsRecordCipher, SealsLikeSeparatePassesAndOpens) {
  const auto key = pattern(16, 1), iv = pattern(16, 2), mac = pattern(20, 3);
  Owned seal, open;
  // Only the unsupported-mode code skips the test; another error still fails at the assertion
  // below.
  const int rc = QC_TLS_AES128_SHA1_Init(&seal.state, key.data(), iv.data(), mac.data(), 1);
  if (rc == QC_ERR_UNSUPPORTED_MODE) GTEST_SKIP() << "no one-pass AES-128-CBC-HMAC-SHA1 on this machine";
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(QC_TLS_AES128_SHA1_Init(&open.state, key.data(), iv.data(), mac.data(), 0), 0);
  // The IV of the next expected record. It is replaced after each round by the last 16 ciphertext
  // bytes, as TLS 1.0 chains its CBC records.
  std::vector<uint8_t> chain = iv;
  uint64_t sequence = 0;
  // The lengths meet both ends of the padding range. With 11 bytes, 11 + 20 + 1 fills 32 exactly
  // and the padding is 0; with 12 it is 15 and the record grows to 48. The empty fragment still
  // yields 32 bytes.
  for (size_t length : {0, 11, 12, 100, 1000, 16347}) {
    SCOPED_TRACE(length);
    const auto fragment = pattern(length, static_cast<uint8_t>(length));
    const auto head = header(sequence, 0x0301, length);
    std::vector<uint8_t> expected = fragment;
    unsigned int macLength = 0;
    std::vector<uint8_t> input = head;
    input.insert(input.end(), fragment.begin(), fragment.end());
    uint8_t digest[20];
    HMAC(EVP_sha1(), mac.data(), 20, input.data(), input.size(), digest, &macLength);
    expected.insert(expected.end(), digest, digest + 20);
    // TLS writes padding + 1 bytes, each holding the value of padding. For a fragment of 100, 120
    // % 16 is 8, so padding is 7 and eight bytes of 7 bring the record to 128.
    const size_t padding = 15 - (length + 20) % 16;
    expected.insert(expected.end(), padding + 1, static_cast<uint8_t>(padding));
    expected = evpCbc(EVP_aes_128_cbc(), key, chain, expected, true);
    chain.assign(expected.end() - 16, expected.end());

    // A record grows by at most 36 bytes, 20 of MAC and 16 of padding, so 64 spare bytes are
    // enough. Sealing happens in place, with the fragment at the front.
    std::vector<uint8_t> record(length + 64);
    std::copy(fragment.begin(), fragment.end(), record.begin());
    uint32_t sealed = 0;
    ASSERT_EQ(QC_TLS_AES128_SHA1_Seal(&seal.state, head.data(), record.data(), static_cast<uint32_t>(length),
                                      static_cast<uint32_t>(record.size()), &sealed),
              0);
    record.resize(sealed);
    EXPECT_EQ(hex(record), hex(expected));

    uint32_t plain = 0;
    // Sealing takes a header with the fragment length, opening one with the sealed length, since
    // the fragment length is only known once the padding has been decrypted.
    const auto openHead = header(sequence, 0x0301, sealed);
    ASSERT_EQ(QC_TLS_AES128_SHA1_Open(&open.state, openHead.data(), record.data(), sealed, &plain), 0);
    EXPECT_EQ(plain, length);
    // Only the fragment is compared, because the record still has its full sealed length after
    // opening.
    EXPECT_TRUE(std::equal(fragment.begin(), fragment.end(), record.begin()));
    ++sequence;
  }
  // Tampered: a flipped ciphertext byte; the right bytes under the wrong sequence number.
  for (int tamper = 0; tamper < 2; ++tamper) {
    SCOPED_TRACE(tamper);
    // Each case gets a fresh pair of states, so a failed open cannot influence the next one.
    Owned s, o;
    ASSERT_EQ(QC_TLS_AES128_SHA1_Init(&s.state, key.data(), iv.data(), mac.data(), 1), 0);
    ASSERT_EQ(QC_TLS_AES128_SHA1_Init(&o.state, key.data(), iv.data(), mac.data(), 0), 0);
    std::vector<uint8_t> record(100);
    uint32_t sealed = 0;
    ASSERT_EQ(QC_TLS_AES128_SHA1_Seal(&s.state, header(0, 0x0301, 40).data(), record.data(), 40, 100, &sealed), 0);
    if (tamper == 0) record[3] ^= 1;
    uint32_t plain = 0;
    // The value of tamper doubles as the sequence number: 0 is the right one for the flipped byte,
    // 1 is the wrong one for the untouched record. Both must give the same error code.
    EXPECT_EQ(QC_TLS_AES128_SHA1_Open(&o.state, header(tamper, 0x0301, sealed).data(), record.data(), sealed, &plain),
              QC_ERR_BAD_RECORD);
  }
}

TEST(QcTlsRecordCipher, RefusesWhatItCannotDo) {
  const auto key = pattern(16, 1), iv = pattern(16, 2), mac = pattern(20, 3);
  Owned seal, open;
  if (QC_TLS_AES128_SHA1_Init(&seal.state, key.data(), iv.data(), mac.data(), 1) == QC_ERR_UNSUPPORTED_MODE)
    GTEST_SKIP() << "no one-pass AES-128-CBC-HMAC-SHA1 on this machine";
  ASSERT_EQ(QC_TLS_AES128_SHA1_Init(&open.state, key.data(), iv.data(), mac.data(), 0), 0);
  std::vector<uint8_t> record(64);
  uint32_t n = 0;
  // A 20-byte fragment seals to 48 bytes: 20, the 20-byte MAC and 8 of padding. A capacity of 47
  // is one short.
  EXPECT_EQ(QC_TLS_AES128_SHA1_Seal(&seal.state, header(0, 0x0301, 20).data(), record.data(), 20, 47, &n),
            QC_ERR_BUFFER_TOO_SMALL);
  // The version is read from the header: 0x0302 is TLS 1.1, where a record carries its own IV
  // instead of chaining from the last one.
  EXPECT_EQ(QC_TLS_AES128_SHA1_Seal(&seal.state, header(0, 0x0302, 20).data(), record.data(), 20, 64, &n),
            QC_ERR_UNSUPPORTED_MODE);
  EXPECT_EQ(QC_TLS_AES128_SHA1_Seal(&open.state, header(0, 0x0301, 20).data(), record.data(), 20, 64, &n),
            QC_ERR_BAD_STATE);
  // 40 is not a multiple of the 16-byte block.
  EXPECT_EQ(QC_TLS_AES128_SHA1_Open(&open.state, header(0, 0x0301, 40).data(), record.data(), 40, &n),
            QC_ERR_BAD_LENGTH);
  // One whole block, yet too small for a 20-byte MAC and the padding length byte; the shortest
  // possible record is 32 bytes.
  EXPECT_EQ(QC_TLS_AES128_SHA1_Open(&open.state, header(0, 0x0301, 16).data(), record.data(), 16, &n),
            QC_ERR_BAD_LENGTH);
  // Nothing above moved the chains: a record sealed now still opens.
  ASSERT_EQ(QC_TLS_AES128_SHA1_Seal(&seal.state, header(0, 0x0301, 20).data(), record.data(), 20, 64, &n), 0);
  // Here n is the sealed length going in and the fragment length coming out. The arguments are
  // evaluated before the call, so the header and the length both see the old value.
  EXPECT_EQ(QC_TLS_AES128_SHA1_Open(&open.state, header(0, 0x0301, n).data(), record.data(), n, &n), 0);
}
