// Hashing, symmetric encryption, random bytes and RSA, checked against published digests and the
// openssl command line.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "pki_support.h"

namespace {

using namespace pkitest;

// A caller that passes no code pointer does not see the result code, so a failure shows up there
// only as a digest that does not match.
Bytes hash(const Bytes &in, int algorithm, int *code = nullptr) {
  omk::ScopedBin out;
  const VLT_BIN bin = borrow(in);
  const int rc = VLT_CSP_Hash(out.get(), &bin, algorithm);
  if (code != nullptr) *code = rc;
  return bytesOf(out);
}

// The digests are written in upper case because hexUpper produces that form. The empty input is a
// case of its own: it has a digest and must not be refused.
TEST(CspHash, PublishedDigests) {
  const Bytes abc = {'a', 'b', 'c'};
  const struct {
    int algorithm;
    Bytes in;
    const char *digest;
  } cases[] = {
      {VLT_HASH_SHA256, abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {VLT_HASH_SHA256, {}, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {VLT_HASH_SHA1, abc, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {VLT_HASH_MD5, abc, "900150983CD24FB0D6963F7D28E17F72"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.algorithm);
    EXPECT_EQ(c.digest, hexUpper(hash(c.in, c.algorithm)));
  }
  int rc = 0;
  // 5 is not a hash the library offers, and the code has to say so.
  hash(abc, 5, &rc);
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, rc);
}

// The defaults form a valid AES request, so a test changes only the field it is about. Anything
// refused is then refused for that field.
struct Cipher {
  int algorithm = VLT_SYM_AES128;
  Bytes key = Bytes(16, 0x11);
  std::string iv = "OmmicaRelayPkcs12PassIV!26";  // longer than a block: its first 16 bytes count
  int mode = VLT_SYM_MODE_CBC;
  int padding = VLT_SYM_PAD_PKCS7;

  // Runs one call in either direction. param points to v, so the views have to live until the call
  // returns. out is replaced on failure too, so a caller can check that a refused call gave
  // nothing.
  int apply(bool encrypt, const Bytes &in, Bytes &out) const {
    omk::ScopedBin result;
    const VLT_BIN data = borrow(in), k = borrow(key), v = borrow(iv);
    const VLT_CSP_PARAM param{mode, &v, padding};
    const int rc = encrypt ? VLT_CSP_Encrypt(result.get(), &data, &k, algorithm, &param)
                           : VLT_CSP_Decrypt(result.get(), &data, &k, algorithm, &param);
    out = bytesOf(result);
    return rc;
  }
};

TEST(CspCipher, BothSelectorsAreAes128CbcWithPkcs7Padding) {
  TempDir dir;
  // PKCS #7 adds between 1 and 16 bytes, so the sizes 0, 5, 32 and 1000 encrypt to 16, 16, 48 and
  // 1008. The empty input and the 32 bytes each gain a whole block.
  const Bytes inputs[] = {{}, Bytes{'h', 'e', 'l', 'l', 'o'}, Bytes(32, 0x42), Bytes(1000, 0x07)};
  for (int algorithm : {VLT_SYM_AES128, VLT_SYM_AES128_ENVELOPE}) {
    for (const Bytes &in : inputs) {
      SCOPED_TRACE(testing::Message() << algorithm << " / " << in.size());
      Cipher c;
      c.algorithm = algorithm;
      Bytes encrypted, decrypted;
      ASSERT_EQ(0, c.apply(true, in, encrypted));
      writeFile(dir.file("in"), in);
      // openssl is given just the first 16 bytes of the IV. Equal output therefore shows that the
      // library does not use the rest of the longer text.
      const Command reference = run("openssl enc -aes-128-cbc -K " + hexUpper(c.key) + " -iv " +
                                    hexUpper(Bytes(c.iv.begin(), c.iv.begin() + 16)) + " -in " + quote(dir.file("in")) +
                                    " -out " + quote(dir.file("out")));
      ASSERT_EQ(0, reference.status) << reference.output;
      EXPECT_EQ(readFile(dir.file("out")), encrypted);
      // Decryption is checked separately, since equal ciphertext says nothing about whether the
      // padding is removed again.
      ASSERT_EQ(0, c.apply(false, encrypted, decrypted));
      EXPECT_EQ(in, decrypted);
    }
  }
}

// RFC 5794, appendix A.3: one block under a 256-bit key (with a zero IV CBC is the bare cipher),
// without padding as the keypad's texts come; the padded form round-trips.
TEST(CspCipher, Aria256CbcMeetsItsVector) {
  Cipher c;
  c.algorithm = VLT_SYM_ARIA256;
  c.key.clear();
  // The key is the bytes 00 to 1f in order, 32 in all.
  for (int i = 0; i < 32; ++i) c.key.push_back(static_cast<uint8_t>(i));
  // The count is needed: a literal of zero characters would end at the first one and give an empty
  // IV.
  c.iv = std::string(16, '\0');
  // Without padding one block in gives one block out, which can be compared directly with the 16
  // bytes of the vector.
  c.padding = VLT_SYM_PAD_NONE;
  const Bytes plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const Bytes cipher = {0xf9, 0x2b, 0xd7, 0xc7, 0x9f, 0xb7, 0x2e, 0x2f, 0x2b, 0x8f, 0x80, 0xc1, 0x97, 0x2d, 0x24, 0xfc};
  Bytes out;
  ASSERT_EQ(0, c.apply(true, plain, out));
  EXPECT_EQ(out, cipher);
  ASSERT_EQ(0, c.apply(false, cipher, out));
  EXPECT_EQ(out, plain);
  EXPECT_EQ(VLT_ERR_PKI_DECRYPT, c.apply(false, Bytes(15, 1), out)) << "not whole blocks";

  c.padding = VLT_SYM_PAD_PKCS7;
  Bytes padded, back;
  ASSERT_EQ(0, c.apply(true, plain, padded));
  // The plain text already fills a block, so the padding adds a second one and 16 bytes become 32.
  EXPECT_EQ(padded.size(), 32u);
  ASSERT_EQ(0, c.apply(false, padded, back));
  EXPECT_EQ(back, plain);

  // Only the key length is wrong now; ARIA with a 256-bit key needs 32 bytes.
  c.key.resize(16);
  EXPECT_EQ(VLT_ERR_PKI_BAD_LENGTH, c.apply(true, plain, out)) << "a 128-bit key";
}

// Each lambda takes a valid Cipher and spoils one field. The last case leaves the cipher alone and
// decrypts 15 bytes, which cannot be a whole number of blocks.
TEST(CspCipher, RefusesWhatItDoesNotOffer) {
  const Bytes data(20, 1);
  Bytes out;
  const struct {
    const char *name;
    Cipher cipher;
    bool encrypt;
    Bytes in;
    int expected;
  } cases[] = {
      {"15-byte key", [] { Cipher c; c.key.resize(15); return c; }(), true, data, VLT_ERR_PKI_BAD_LENGTH},
      {"short IV", [] { Cipher c; c.iv = "only15bytes....";  return c; }(), true, data, VLT_ERR_PKI_BAD_LENGTH},
      {"ECB mode", [] { Cipher c; c.mode = 1; return c; }(), true, data, VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      {"no padding", [] { Cipher c; c.padding = 1; return c; }(), true, data, VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      {"other algorithm", [] { Cipher c; c.algorithm = 9; return c; }(), true, data, VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      {"not whole blocks", Cipher{}, false, Bytes(15, 3), VLT_ERR_PKI_DECRYPT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.cipher.apply(c.encrypt, c.in, out));
    // out is shared by the cases and rewritten by each call, so this holds only if the refused
    // call left its result empty.
    EXPECT_TRUE(out.empty());
  }
}

TEST(CspRandom, GivesTheCountAsked) {
  omk::ScopedBin a, b;
  ASSERT_EQ(0, VLT_CSP_GenerateRandom(a.get(), 16));
  ASSERT_EQ(0, VLT_CSP_GenerateRandom(b.get(), 16));
  EXPECT_EQ(16u, a->length);
  // Two independent draws of 16 bytes agree with a chance of 1 in 2^128, so equal results would
  // mean that the output does not vary.
  EXPECT_NE(bytesOf(a), bytesOf(b));
  // A count of zero is refused as a bad argument and does not give an empty result.
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_CSP_GenerateRandom(a.get(), 0));
}

// RSA with the signing pair of a generated set; the openssl command line is the other end.
class CspRsa : public testing::Test {
 protected:
  // Writes the private key, the certificate and the public key to files for openssl, and loads the
  // same pair into publicKey and key for the library. The asserts stop a test from running with
  // half of this in place.
  void SetUp() override {
    const auto &set = npkiSet();
    writeFile(dir.file("key.der"), set.signPrivateKeyInfo);
    writeFile(dir.file("cert.der"), set.signCertificate);
    const Command pub = run("openssl x509 -inform DER -in " + quote(dir.file("cert.der")) + " -pubkey -noout > " +
                            quote(dir.file("pub.pem")));
    ASSERT_EQ(0, pub.status) << pub.output;
    VLT_ASN_PDU *pdu = nullptr;
    const VLT_BIN cert = borrow(set.signCertificate);
    ASSERT_EQ(0, VLT_ASN_DecodePDU(&pdu, &cert, VLT_ASN_CERTIFICATE));
    // The key is copied out before the PDU is freed, so the tests do not depend on the PDU's
    // memory.
    publicKey.assign(pdu->subjectPublicKey.value, pdu->subjectPublicKey.value + pdu->subjectPublicKey.length);
    VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE);
    ASSERT_EQ(0, VLT_BIN_Set(&key.privateKeyInfo, set.signPrivateKeyInfo.data(),
                             static_cast<uint32_t>(set.signPrivateKeyInfo.size())));
  }
  // googletest calls this even when SetUp stopped at a failed assert, so Reset may meet a key that
  // was never filled. The initialiser of key makes that a zeroed record.
  void TearDown() override { VLT_PrivateKey_Reset(&key); }

  TempDir dir;
  // The DER of the whole public key record, the form in which encryption and verification are
  // given it.
  Bytes publicKey;
  VLT_PRIVATE_KEY key{};
};

// This padding contains random bytes, so the ciphertext cannot be compared with a reference.
// openssl decrypts it instead, and the session key must come back.
TEST_F(CspRsa, PublicEncryptionOpensWithOpenssl) {
  const Bytes sessionKey(16, 0x3c);
  omk::ScopedBin encrypted;
  const VLT_BIN in = borrow(sessionKey), pub = borrow(publicKey);
  ASSERT_EQ(0, VLT_CSP_PublicEncrypt(encrypted.get(), &in, &pub, VLT_RSA_PKCS1_V15_ENCRYPT, 0));
  // The output is as long as the modulus: 2048 bits are 256 bytes, whatever the size of the input.
  EXPECT_EQ(256u, encrypted->length);
  writeFile(dir.file("enc"), bytesOf(encrypted));
  const Command opened = run("openssl pkeyutl -decrypt -keyform DER -inkey " + quote(dir.file("key.der")) +
                             " -pkeyopt rsa_padding_mode:pkcs1 -in " + quote(dir.file("enc")) + " -out " +
                             quote(dir.file("dec")));
  ASSERT_EQ(0, opened.status) << opened.output;
  EXPECT_EQ(sessionKey, readFile(dir.file("dec")));

  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, VLT_CSP_PublicEncrypt(encrypted.get(), &in, &pub, 2, 0));
  // The scheme is valid again here, so the refusal has to come from the key bytes.
  const Bytes garbage(40, 0x30);
  const VLT_BIN bad = borrow(garbage);
  EXPECT_EQ(VLT_ERR_PKI_BAD_KEY, VLT_CSP_PublicEncrypt(encrypted.get(), &in, &bad, VLT_RSA_PKCS1_V15_ENCRYPT, 0));
}

// openssl encrypts and the library decrypts, once with the key record and once with a prepared
// key. Both ways must give the same text and refuse the altered input.
TEST_F(CspRsa, PrivateDecryptionOpensOpensslEncryption) {
  writeFile(dir.file("plain"), Bytes{'p', 'r', 'e', 'm', 'a', 's', 't', 'e', 'r'});
  const Command made = run("openssl pkeyutl -encrypt -pubin -inkey " + quote(dir.file("pub.pem")) +
                           " -pkeyopt rsa_padding_mode:pkcs1 -in " + quote(dir.file("plain")) + " -out " +
                           quote(dir.file("enc")));
  ASSERT_EQ(0, made.status) << made.output;
  const Bytes encrypted = readFile(dir.file("enc"));
  Bytes tampered = encrypted;
  // Flipping the bits of one byte keeps the length right, so the input has to fail in the
  // decryption itself and not in a length check.
  tampered[0] ^= 0xff;
  const VLT_BIN in = borrow(encrypted), bad = borrow(tampered);
  // The same decryption with the key record and with the key prepared once for many uses.
  VLT_PREPARED_KEY *prepared = nullptr;
  ASSERT_EQ(0, VLT_PreparedKey_New(&prepared, &key));
  // The owner frees the prepared key on each way out, including an assert that returns early from
  // the test.
  const std::unique_ptr<VLT_PREPARED_KEY, decltype(&VLT_PreparedKey_Free)> owner(prepared, VLT_PreparedKey_Free);
  using Decrypt = std::function<int(VLT_BIN *, const VLT_BIN *)>;
  // Both calls are wrapped to one signature, so the loop puts them through identical checks. The
  // lambdas refer to key and prepared, which outlive the loop.
  const std::pair<const char *, Decrypt> ways[] = {
      {"record", [&](VLT_BIN *out, const VLT_BIN *data) { return VLT_CSP_PrivateDecrypt(out, data, &key, VLT_RSA_PKCS1_V15_ENCRYPT, 0); }},
      {"prepared", [&](VLT_BIN *out, const VLT_BIN *data) { return VLT_CSP_PreparedDecrypt(out, data, prepared, VLT_RSA_PKCS1_V15_ENCRYPT, 0); }},
  };
  for (const auto &[name, decrypt] : ways) {
    SCOPED_TRACE(name);
    omk::ScopedBin out;
    ASSERT_EQ(0, decrypt(out.get(), &in));
    EXPECT_EQ(readFile(dir.file("plain")), bytesOf(out));
    EXPECT_NE(0, decrypt(out.get(), &bad));
    ASSERT_EQ(0, decrypt(out.get(), &in));  // after a failure, with a context used before
    EXPECT_EQ(readFile(dir.file("plain")), bytesOf(out));
  }
  // Threads sharing the prepared key each get a context of their own.
  const Bytes plain = readFile(dir.file("plain"));
  // The threads only count their errors, and the one expectation is checked after they have ended.
  // The counter is atomic because all of them may raise it.
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Good and altered input alternate, so a context is used again straight after a failure.
      // Four threads with eight rounds of two calls make 64 decryptions on one prepared key.
      for (int i = 0; i < 8; ++i) {
        omk::ScopedBin out;
        if (VLT_CSP_PreparedDecrypt(out.get(), &in, prepared, VLT_RSA_PKCS1_V15_ENCRYPT, 0) != 0 ||
            bytesOf(out) != plain)
          ++wrong;
        if (VLT_CSP_PreparedDecrypt(out.get(), &bad, prepared, VLT_RSA_PKCS1_V15_ENCRYPT, 0) == 0) ++wrong;
      }
    });
  // The threads use in, bad, plain and prepared by reference, so they must end before the count is
  // read and before those objects go out of scope.
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(0, wrong);
  omk::ScopedBin out;
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, VLT_CSP_PreparedDecrypt(out.get(), &in, prepared, 2, 0));
  // A zeroed record holds no private key. Preparing it must fail and leave the caller's pointer
  // null.
  VLT_PRIVATE_KEY empty{};
  VLT_PREPARED_KEY *none = nullptr;
  EXPECT_EQ(VLT_ERR_PKI_BAD_KEY, VLT_PreparedKey_New(&none, &empty));
  EXPECT_EQ(nullptr, none);
}

// The SSL handshake signs its 36-byte MD5 + SHA-1 digest without a DigestInfo: recovering the
// signed bytes with the public key gives the digest back unchanged.
TEST_F(CspRsa, RawSignatureOverAHandshakeDigest) {
  // 16 bytes of MD5 and 20 of SHA-1 make 36.
  Bytes digest(36);
  // The largest value is 35 * 7 = 245, which still fits a byte, so all 36 bytes differ and a
  // shifted or shortened result would show.
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 7);
  omk::ScopedBin signature;
  const VLT_BIN data = borrow(digest);
  ASSERT_EQ(0, VLT_CSP_ComputeSignature(signature.get(), &data, &key, VLT_RSA_PKCS1_V15_RAW_SIGN, 0));
  writeFile(dir.file("sig"), bytesOf(signature));
  // verifyrecover removes the padding and returns what was signed. A DigestInfo added by the
  // library would appear here as extra bytes before the digest.
  const Command recovered = run("openssl pkeyutl -verifyrecover -pubin -inkey " + quote(dir.file("pub.pem")) +
                                " -pkeyopt rsa_padding_mode:pkcs1 -in " + quote(dir.file("sig")) + " -out " +
                                quote(dir.file("rec")));
  ASSERT_EQ(0, recovered.status) << recovered.output;
  EXPECT_EQ(digest, readFile(dir.file("rec")));

  const VLT_BIN pub = borrow(publicKey);
  EXPECT_EQ(0, VLT_CSP_VerifySignature(signature.get(), &data, &pub, VLT_RSA_PKCS1_V15_RAW_SIGN, 0));
  Bytes other = digest;
  // Changing one bit of the last byte shows that the comparison reaches the end of the digest and
  // does not stop after the MD5 part.
  other[35] ^= 1;
  const VLT_BIN otherData = borrow(other);
  EXPECT_EQ(VLT_ERR_PKI_BAD_SIGNATURE, VLT_CSP_VerifySignature(signature.get(), &otherData, &pub, VLT_RSA_PKCS1_V15_RAW_SIGN, 0));
  // Data and key are the ones that signed successfully above, so only the scheme number can be the
  // reason for the refusal.
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, VLT_CSP_ComputeSignature(signature.get(), &data, &key, 1, 0));
}

}  // namespace
