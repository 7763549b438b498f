// PKCS#8 encrypted private keys: every scheme opens with its password only, outside tools agree
// with us in both directions, password changes keep the scheme, malformed input returns codes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "omk/der.h"
#include "pki_support.h"

namespace {

using namespace pkitest;
namespace der = omk::der;
using omk::fixture::KeyForm;

// Equals the default password of npkiSet(), so signKey of a default set opens with it. Changing
// one without the other breaks each test that pairs them.
const std::string kPassword = "a1234567!";

// The RSA key of the default set without its randomNum attribute (what other tools write).
Bytes plainRsaKey() { return withoutAttributes(npkiSet().signPrivateKeyInfo); }

// Returns the contents of the OCTET STRING, without its tag and length, which is the bare
// RSAPrivateKey. The elements have to be read in file order, version and algorithm first, because
// the reader moves forward only as elements are taken. EXPECT_TRUE is used since ASSERT macros
// need a void function, so a mismatch is reported and the function still returns.
Bytes rsaPrivateKey(const Bytes &privateKeyInfo) {
  der::Reader outer(der::span(privateKeyInfo)), info;
  der::Span version, algorithm, key;
  EXPECT_TRUE(outer.expect(der::kSequence, info) && info.expect(der::kInteger, version) &&
              info.expect(der::kSequence, algorithm) && info.expect(der::kOctetString, key));
  return Bytes(key.begin(), key.end());
}

// With iterations left at 0 the encoder picks the count itself; the NPKI form test below expects
// 2048 for PBES2 with SEED. The inputs are only borrowed, and the result is copied out before the
// ScopedBin goes away.
Bytes encode(const Bytes &privateKeyInfo, const std::string &password, int scheme, uint32_t iterations = 0) {
  omk::ScopedBin out;
  const VLT_BIN in = borrow(privateKeyInfo), pw = borrow(password);
  EXPECT_EQ(0, VLT_PKCS8_EncodeEncPrivKeyInfo(out.get(), &in, &pw, scheme, iterations));
  return bytesOf(out);
}

// The new password comes before the old one, in the order the toolkit call takes them. Both are
// strings, so a swap compiles and shows up only as a wrong password. The output is replaced on
// failure too, with whatever the call left in the result.
int changePassword(const Bytes &key, const std::string &newPassword, const std::string &oldPassword, Bytes &out) {
  omk::ScopedBin result;
  const VLT_BIN in = borrow(key), np = borrow(newPassword), op = borrow(oldPassword);
  const int rc = VLT_PKCS8_ChangePassword(result.get(), &in, &np, &op);
  out = bytesOf(result);
  return rc;
}

// The parameters of an EncryptedPrivateKeyInfo, read independently of the toolkit.
struct Described {
  // For schemes other than PBES2, kdfRest, cipherOid and iv stay empty, so comparing them between
  // two such keys holds trivially.
  Bytes schemeOid, kdfRest, cipherOid, salt, iv, ciphertext;
  uint64_t iterations = 0;
};
// Walks SEQUENCE { SEQUENCE { OID, parameters }, OCTET STRING }. Taking the ciphertext from the
// outer reader leaves the algorithm reader standing at the parameters, which are read next
// according to the OID. Bytes after the outer SEQUENCE are not looked at.
Described describe(const Bytes &key) {
  Described d;
  der::Reader file(der::span(key)), info, algorithm, params;
  der::Span oid, ciphertext;
  EXPECT_TRUE(file.expect(der::kSequence, info) && info.expect(der::kSequence, algorithm) &&
              algorithm.expect(der::kOid, oid) && info.expect(der::kOctetString, ciphertext));
  d.schemeOid.assign(oid.begin(), oid.end());
  d.ciphertext.assign(ciphertext.begin(), ciphertext.end());
  EXPECT_TRUE(algorithm.expect(der::kSequence, params));
  der::Span salt;
  // This OID is PBES2, whose parameters nest two algorithm identifiers: the key derivation with
  // its salt and count, then the cipher with its IV.
  if (d.schemeOid == der::oidContents("1.2.840.113549.1.5.13")) {
    der::Reader kdf, kdfParams, enc;
    der::Span kdfOid, cipherOid, iv;
    EXPECT_TRUE(params.expect(der::kSequence, kdf) && params.expect(der::kSequence, enc) &&
                kdf.expect(der::kOid, kdfOid) && kdf.expect(der::kSequence, kdfParams) &&
                kdfParams.expect(der::kOctetString, salt) && kdfParams.unsignedInt(d.iterations) &&
                enc.expect(der::kOid, cipherOid) && enc.expect(der::kOctetString, iv));
    d.kdfRest.assign(kdfParams.rest().begin(), kdfParams.rest().end());  // key length and PRF as written
    d.cipherOid.assign(cipherOid.begin(), cipherOid.end());
    d.iv.assign(iv.begin(), iv.end());
  } else {
    // The other schemes carry just a salt and a count. Their IV is derived from the password as
    // well, so there is none in the file to record.
    EXPECT_TRUE(params.expect(der::kOctetString, salt) && params.unsignedInt(d.iterations));
  }
  d.salt.assign(salt.begin(), salt.end());
  return d;
}

struct SchemeCase {
  const char *name;
  int scheme;
};
// Tests that can handle only some of these schemes pick them by the scheme constant, so a new
// entry here also joins the loops that do not filter.
const SchemeCase kSchemes[] = {
    {"seedCBCWithSHA1", VLT_PKCS8_SEED_CBC_WITH_SHA1},
    {"PBES2-SEED", VLT_PKCS8_PBES2_SEED},
    {"PBES2-AES256-SHA256", VLT_PKCS8_PBES2_AES256_SHA256},
    {"PBES1-3DES", VLT_PKCS8_PBES1_3DES},
};
// Near misses of kPassword, namely one character short, one too many and a changed letter case,
// next to an empty and an unrelated password. A comparison that trimmed, cut or folded the
// password would let one of them through.
const char *const kWrongPasswords[] = {"", "a1234567", "a1234567!!", "A1234567!", "wrong"};

// The source key carries its attributes here, so equality also shows that encoding and decoding
// keep them.
TEST(Pkcs8, EverySchemeOpensWithItsPasswordOnly) {
  const Bytes &plain = npkiSet().signPrivateKeyInfo;
  for (const auto &c : kSchemes) {
    SCOPED_TRACE(c.name);
    const Bytes encrypted = encode(plain, kPassword, c.scheme);
    // Starts at a value no expectation accepts, so a code that was never written cannot pass for
    // success.
    int rc = -1;
    EXPECT_EQ(plain, openKey(encrypted, kPassword, &rc));
    EXPECT_EQ(0, rc);
    for (const char *wrong : kWrongPasswords) {
      SCOPED_TRACE(wrong);
      EXPECT_TRUE(openKey(encrypted, wrong, &rc).empty());
      EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, rc);
    }
  }
}

TEST(Pkcs8, DecodedRecordHoldsTheKeyAndItsAlgorithm) {
  VLT_PRIVATE_KEY key{};
  // Borrowing from npkiSet() is fine across statements because its sets live until the process
  // ends. Borrowing from a temporary would leave the pointer dangling.
  const VLT_BIN in = borrow(npkiSet().signKey), pw = borrow(kPassword);
  ASSERT_EQ(0, VLT_PKCS8_DecodeEncPrivKeyInfo(&key, &in, &pw));
  EXPECT_EQ(VLT_PKEY_RSA, key.algorithm);
  EXPECT_EQ(npkiSet().signPrivateKeyInfo, Bytes(key.privateKeyInfo.value, key.privateKeyInfo.value + key.privateKeyInfo.length));
  // A failing decode leaves the record as it was.
  const std::string nope = "nope";
  const VLT_BIN wrong = borrow(nope);
  EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, VLT_PKCS8_DecodeEncPrivKeyInfo(&key, &in, &wrong));
  EXPECT_EQ(npkiSet().signPrivateKeyInfo.size(), key.privateKeyInfo.length);
  // After the reset the same record serves again for the null argument calls below, which must be
  // refused before any decoding takes place.
  VLT_PrivateKey_Reset(&key);
  EXPECT_EQ(nullptr, key.privateKeyInfo.value);
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_PKCS8_DecodeEncPrivKeyInfo(nullptr, &in, &pw));
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_PKCS8_DecodeEncPrivKeyInfo(&key, &in, nullptr));
}

// Each case makes OpenSSL encrypt the same key with another cipher or PRF. The attribute-free key
// is used on both sides, because the tool re-encodes the key and the result has to compare equal
// byte for byte.
TEST(Pkcs8, OpensKeysWrittenByOpenssl) {
  const struct {
    const char *name;
    const char *options;
  } cases[] = {
      {"PBES2 SEED-CBC", " -v2 seed-cbc"},
      {"PBES2 AES-256 HMAC-SHA256", " -v2 aes-256-cbc"},
      {"PBES2 AES-128 HMAC-SHA1", " -v2 aes-128-cbc -v2prf hmacWithSHA1"},
      {"PBES2 3DES", " -v2 des3"},
      {"PBES1 SHA1 3DES", " -v1 PBE-SHA1-3DES"},
  };
  TempDir dir;
  const Bytes plain = plainRsaKey();
  writeFile(dir.file("plain.der"), plain);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Command made = run("openssl pkcs8 -topk8 -inform DER -outform DER -in " + quote(dir.file("plain.der")) +
                         " -out " + quote(dir.file("enc.der")) + " -passout pass:" + quote(kPassword) + kLegacy +
                         c.options);
    // Stops the whole test, since enc.der is reused by each case and a failed command could leave
    // the previous case's file to be opened instead.
    ASSERT_EQ(0, made.status) << made.output;
    const Bytes encrypted = readFile(dir.file("enc.der"));
    int rc = -1;
    EXPECT_EQ(plain, openKey(encrypted, kPassword, &rc));
    EXPECT_EQ(0, rc);
    // Same length as the right password and different only in the last character.
    openKey(encrypted, "a1234567?", &rc);
    EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, rc);
  }
}

TEST(Pkcs8, OpensslOpensOurStandardSchemes) {
  TempDir dir;
  const Bytes plain = plainRsaKey();
  for (const auto &c : kSchemes) {
    if (c.scheme == VLT_PKCS8_SEED_CBC_WITH_SHA1) continue;  // not a scheme OpenSSL knows
    SCOPED_TRACE(c.name);
    writeFile(dir.file("enc.der"), encode(plain, kPassword, c.scheme));
    const Command opened = run("openssl pkcs8 -inform DER -outform DER -in " + quote(dir.file("enc.der")) + " -out " +
                           quote(dir.file("out.der")) + " -passin pass:" + quote(kPassword) + kLegacy);
    ASSERT_EQ(0, opened.status) << opened.output;
    // The command writes the RSAPrivateKey the PrivateKeyInfo carries.
    EXPECT_EQ(rsaPrivateKey(plain), readFile(dir.file("out.der")));
  }
}

// PBES2 as NPKI authorities issue it: PBKDF2 parameters of salt and count alone (no key length, no
// PRF field, so HMAC-SHA1 and SEED's 16 bytes apply), SEED-CBC with its IV, 2048 iterations unless
// asked otherwise; the generator's PBES2 keys take the same form.
TEST(Pkcs8, Pbes2SeedKeysTakeTheNpkiForm) {
  const struct {
    const char *name;
    Bytes key;
  } cases[] = {
      {"encoder default", encode(plainRsaKey(), kPassword, VLT_PKCS8_PBES2_SEED)},
      {"generator", npkiSet(KeyForm::Pbes2Seed).signKey},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Described d = describe(c.key);
    EXPECT_EQ(der::oidContents("1.2.840.113549.1.5.13"), d.schemeOid);
    EXPECT_TRUE(d.kdfRest.empty()) << hexUpper(d.kdfRest);
    EXPECT_EQ(der::oidContents("1.2.410.200004.1.4"), d.cipherOid);
    // The IV has to fill one SEED block, which is 16 bytes.
    EXPECT_EQ(16u, d.iv.size());
    EXPECT_EQ(2048u, d.iterations);
  }
}

// The NPKI scheme recomputed with Python's hashlib and the openssl command line's SEED, on the
// files the generator wrote.
TEST(Pkcs8, SeedCbcWithSha1MatchesAnIndependentDerivation) {
  // The spaces in this password check that it reaches the script as a single argument. It also
  // makes npkiSet() build a separate set, because sets are kept by key form and password.
  const auto &set = npkiSet(KeyForm::SeedCbcWithSha1, "pass word 1!");
  TempDir dir;
  std::string error;
  ASSERT_TRUE(omk::fixture::writePlain(set, dir.path(), &error)) << error;
  const std::string script = std::string(std::getenv("OMK_SOURCE_DIR")) + "/tests/pki/seed_cbc_with_sha1.py";
  const struct {
    const char *file;
    const Bytes &expected;
  } keys[] = {{"signPri.key", set.signPrivateKeyInfo}, {"kmPri.key", set.kmPrivateKeyInfo}};
  for (const auto &k : keys) {
    SCOPED_TRACE(k.file);
    const Command opened = run("python3 " + quote(script) + " " + quote(dir.file(k.file)) + " " + quote("pass word 1!"));
    ASSERT_EQ(0, opened.status) << opened.output;
    // Converting the output to bytes and back evens out the letter case and drops a final newline:
    // "0aff" plus a newline becomes 0AFF. Comparing hex text also keeps a failure message
    // readable.
    EXPECT_EQ(hexUpper(k.expected), hexUpper(unhex(opened.output)));
    EXPECT_EQ(k.expected, openKey(readFile(dir.file(k.file)), "pass word 1!"));
  }
}

// Key and IV as a test computes them for the two SEED schemes, to find a wrong password whose
// decryption ends in valid padding.
struct Derived {
  Bytes key, iv;
};
// Repeats the derivation with plain OpenSSL calls, so the toolkit is not checked against itself.
// The NPKI scheme hashes password and salt with SHA-1, then rehashes the digest until the count is
// reached. The other branch is PBKDF2 and is right only for keys without a PRF or key length
// field, as PBES2 SEED keys are written here.
Derived deriveSeed(const Described &d, const std::string &password, int scheme) {
  Derived out;
  if (scheme == VLT_PKCS8_SEED_CBC_WITH_SHA1) {
    Bytes dk(20);
    Bytes input(password.begin(), password.end());
    input.insert(input.end(), d.salt.begin(), d.salt.end());
    unsigned int n = 0;
    EVP_Digest(input.data(), input.size(), dk.data(), &n, EVP_sha1(), nullptr);
    // Starts at 1 because the digest above was the first iteration: a count of 2048 adds 2047
    // rounds, and a count of 1 adds none.
    for (uint64_t i = 1; i < d.iterations; ++i) EVP_Digest(dk.data(), 20, dk.data(), &n, EVP_sha1(), nullptr);
    Bytes ivHash(20);
    // The 20-byte digest is split: bytes 0 to 15 are the key, and the last 4 are hashed again to
    // give the IV, of which 16 of 20 bytes are used.
    EVP_Digest(dk.data() + 16, 4, ivHash.data(), &n, EVP_sha1(), nullptr);
    out.key.assign(dk.begin(), dk.begin() + 16);
    out.iv.assign(ivHash.begin(), ivHash.begin() + 16);
  } else {
    out.key.resize(16);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), d.salt.data(), static_cast<int>(d.salt.size()),
                      static_cast<int>(d.iterations), EVP_sha1(), 16, out.key.data());
    out.iv = d.iv;
  }
  return out;
}

// SEED-CBC decryption in a context of the test's own; false when the padding is wrong.
bool seedDecrypt(const Derived &k, const Bytes &ciphertext, bool padding, Bytes &out) {
  // Built once and kept for the whole process. Loading the legacy provider, which holds SEED, into
  // a separate library context leaves the default context as it was, so the toolkit gets no help
  // from this test in finding the cipher.
  static OSSL_LIB_CTX *ctx = [] {
    OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "legacy");
    OSSL_PROVIDER_load(c, "default");
    return c;
  }();
  EVP_CIPHER *seed = EVP_CIPHER_fetch(ctx, "SEED-CBC", nullptr);
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  // One block more than the ciphertext, the room OpenSSL asks for when decrypting with padding.
  out.assign(ciphertext.size() + 16, 0);
  int n = 0, tail = 0;
  // With padding on, it is the final call that fails when the last block does not end in a valid
  // pad. That result is what the search below relies on.
  bool ok = EVP_DecryptInit_ex2(c, seed, k.key.data(), k.iv.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(c, padding ? 1 : 0) == 1 &&
            EVP_DecryptUpdate(c, out.data(), &n, ciphertext.data(), static_cast<int>(ciphertext.size())) == 1 &&
            EVP_DecryptFinal_ex(c, out.data() + n, &tail) == 1;
  out.resize(ok ? static_cast<size_t>(n + tail) : 0);
  EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_free(seed);
  return ok;
}

// Valid padding alone must not count as the right password. The test looks for a wrong password
// that passes the padding check, then expects the toolkit to refuse it because the plaintext is no
// PrivateKeyInfo. An iteration count of 1 keeps the many derivations cheap.
TEST(Pkcs8, AWrongPasswordWhoseDecryptionHasValidPaddingFails) {
  for (const auto &c : kSchemes) {
    // deriveSeed() can compute only these two schemes.
    if (c.scheme != VLT_PKCS8_SEED_CBC_WITH_SHA1 && c.scheme != VLT_PKCS8_PBES2_SEED) continue;
    SCOPED_TRACE(c.name);
    const Bytes encrypted = encode(npkiSet().signPrivateKeyInfo, kPassword, c.scheme, 1);
    const Described d = describe(encrypted);
    Bytes plain;
    ASSERT_TRUE(seedDecrypt(deriveSeed(d, kPassword, c.scheme), d.ciphertext, true, plain));
    ASSERT_EQ(npkiSet().signPrivateKeyInfo, plain);  // the test's derivation is right
    std::string found;
    // A wrong key yields a last byte of 01 about once in 256 tries, and longer pads add little. A
    // hit is thus expected within some hundreds of candidates, far below the limit of 100000.
    for (int i = 0; i < 100000 && found.empty(); ++i) {
      const std::string candidate = "wrong-" + std::to_string(i);
      if (seedDecrypt(deriveSeed(d, candidate, c.scheme), d.ciphertext, true, plain)) found = candidate;
    }
    ASSERT_FALSE(found.empty());
    int rc = 0;
    EXPECT_TRUE(openKey(encrypted, found, &rc).empty()) << found;
    EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, rc);
    // Changing the password has to refuse it too, or it would encrypt garbage under the new
    // password and the key would be lost.
    Bytes changed;
    EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, changePassword(encrypted, "new", found, changed));
  }
}

TEST(Pkcs8, OnlyACompletePrivateKeyInfoCounts) {
  // PBES2 with AES-256 made by hand: the right password, various plaintexts.
  const Bytes &pki = npkiSet().signPrivateKeyInfo;
  // The extra byte goes inside the encrypted plaintext, after the PrivateKeyInfo. That differs
  // from bytes after the whole file structure, which a later test expects to be accepted.
  Bytes withJunk = pki;
  withJunk.push_back(0);
  // One byte short, so the outer length field promises more than is there.
  const Bytes truncated(pki.begin(), pki.end() - 1);
  const struct {
    const char *name;
    Bytes plain;
    int expected;
  } cases[] = {
      {"exact", pki, 0},
      {"trailing byte inside", withJunk, VLT_ERR_PKI_BAD_PASSWORD},
      {"cut short", truncated, VLT_ERR_PKI_BAD_PASSWORD},
      {"not DER", Bytes(64, 0x41), VLT_ERR_PKI_BAD_PASSWORD},
  };
  const Bytes salt(16, 0x5a), iv(16, 0xa5);
  Bytes key(32);
  // Salt, count, hash and key size must agree with the parameters encoded below. If they drifted
  // apart the toolkit would derive another key, and the three failing cases would pass for the
  // wrong reason; the exact case guards against that.
  PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), salt.data(), 16, 1000, EVP_sha256(), 32,
                    key.data());
  // Identifies HMAC-SHA256. It has to be written out because PBKDF2 falls back to HMAC-SHA1 when
  // the field is absent.
  const Bytes prf = der::sequence({der::span(der::oid("1.2.840.113549.2.9")), der::span(der::null())});
  const Bytes kdf = der::sequence(
      {der::span(der::oid("1.2.840.113549.1.5.12")),
       der::span(der::sequence({der::span(der::octetString(der::span(salt))), der::span(der::unsignedInt(1000)),
                                der::span(prf)}))});
  const Bytes enc = der::sequence({der::span(der::oid("2.16.840.1.101.3.4.1.42")), der::span(der::octetString(der::span(iv)))});
  const Bytes algorithm = der::sequence(
      {der::span(der::oid("1.2.840.113549.1.5.13")), der::span(der::sequence({der::span(kdf), der::span(enc)}))});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Padding adds 1 to 16 bytes, so this is always enough. The 64-byte case fills whole blocks
    // and gets a full block of padding, giving 80; the resize below cuts the buffer to what was
    // written.
    Bytes ciphertext(c.plain.size() + 16);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, ciphertext.data(), &n, c.plain.data(), static_cast<int>(c.plain.size()));
    EVP_EncryptFinal_ex(ctx, ciphertext.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    ciphertext.resize(static_cast<size_t>(n + tail));
    const Bytes file = der::sequence({der::span(algorithm), der::span(der::octetString(der::span(ciphertext)))});
    int rc = -1;
    openKey(file, kPassword, &rc);
    EXPECT_EQ(c.expected, rc);
  }
}

TEST(Pkcs8, ChangePasswordKeepsTheSchemeAndTheDecryptedBytes) {
  TempDir dir;
  writeFile(dir.file("plain.der"), plainRsaKey());
  // The count of 3000, like the 1500 of the PBES1 case, differs from the default of 2048, so a
  // change that fell back to a default count would be noticed.
  const Command made = run("openssl pkcs8 -topk8 -inform DER -outform DER -in " + quote(dir.file("plain.der")) + " -out " +
                       quote(dir.file("enc.der")) + " -passout pass:" + quote(kPassword) + " -v2 aes-256-cbc -iter 3000");
  ASSERT_EQ(0, made.status) << made.output;
  const struct {
    const char *name;
    Bytes key;
  } cases[] = {
      {"NPKI seedCBCWithSHA1", npkiSet(KeyForm::SeedCbcWithSha1).signKey},
      {"NPKI PBES2-SEED", npkiSet(KeyForm::Pbes2Seed).signKey},
      {"OpenSSL PBES2 AES-256 with PRF", readFile(dir.file("enc.der"))},
      {"PBES1 3DES", encode(npkiSet().signPrivateKeyInfo, kPassword, VLT_PKCS8_PBES1_3DES, 1500)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The reference is the key's own decrypted content, because the cases differ: the OpenSSL file
    // has no attributes while the generated keys keep theirs.
    const Bytes before = openKey(c.key, kPassword);
    ASSERT_FALSE(before.empty());
    Bytes changed;
    ASSERT_EQ(0, changePassword(c.key, "n3w-password", kPassword, changed));
    int rc = -1;
    EXPECT_EQ(before, openKey(changed, "n3w-password", &rc));
    EXPECT_EQ(0, rc);
    openKey(changed, kPassword, &rc);
    EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, rc);
    const Described old = describe(c.key), now = describe(changed);
    EXPECT_EQ(old.schemeOid, now.schemeOid);
    EXPECT_EQ(old.iterations, now.iterations);
    EXPECT_EQ(old.kdfRest, now.kdfRest);  // PRF and key length stay as they were written (or absent)
    EXPECT_EQ(old.cipherOid, now.cipherOid);
    EXPECT_EQ(old.salt.size(), now.salt.size());
    // The salt must be new while its size stays, so that the two passwords never share derivation
    // input.
    EXPECT_NE(old.salt, now.salt);
    EXPECT_NE(old.ciphertext, now.ciphertext);
  }
  // A wrong old password changes nothing.
  omk::ScopedBin out;
  const std::string x = "x", y = "y";
  const VLT_BIN in = borrow(npkiSet().signKey), np = borrow(x), op = borrow(y);
  EXPECT_EQ(VLT_ERR_PKI_BAD_PASSWORD, VLT_PKCS8_ChangePassword(out.get(), &in, &np, &op));
  EXPECT_EQ(0u, out->length);
}

TEST(Pkcs8, BytesAfterTheKeyStructureAreKept) {
  // A copy, since the cached set is shared by the other tests in this process and must not be
  // altered.
  Bytes file = npkiSet().signKey;
  const Bytes trailing = {0x00, 0x00, 0x0d, 0x0a, 0xff};
  file.insert(file.end(), trailing.begin(), trailing.end());
  EXPECT_EQ(npkiSet().signPrivateKeyInfo, openKey(file, kPassword));
  Bytes changed;
  ASSERT_EQ(0, changePassword(file, "other", kPassword, changed));
  // Guards the next line, which steps back from the end and would leave the buffer if the result
  // were shorter than the five trailing bytes.
  ASSERT_GT(changed.size(), trailing.size());
  EXPECT_TRUE(std::equal(trailing.begin(), trailing.end(), changed.end() - static_cast<long>(trailing.size())));
  EXPECT_EQ(npkiSet().signPrivateKeyInfo, openKey(changed, "other"));
}

TEST(Pkcs8, MalformedKeysReturnCodes) {
  // Wraps any parameters in an otherwise well-formed file. The ciphertext is filler, so a case
  // that gets past the parameter checks ends as a wrong password.
  auto withParams = [](const char *oid, const Bytes &params, size_t ciphertextLength) {
    const Bytes algorithm = der::sequence({der::span(der::oid(oid)), der::span(params)});
    return der::sequence({der::span(algorithm), der::span(der::octetString(der::span(Bytes(ciphertextLength, 7))))});
  };
  auto saltAndCount = [](uint64_t count) {
    return der::sequence({der::span(der::octetString(der::span(Bytes(8, 1)))), der::span(der::unsignedInt(count))});
  };
  // Writes the optional key length of PBKDF2 next to SEED, whose key is 16 bytes. A length of 32
  // must be refused as unsupported, whereas 16 is accepted and fails only at the filler
  // ciphertext.
  auto pbes2 = [](uint64_t keyLength) {
    const Bytes kdf = der::sequence(
        {der::span(der::oid("1.2.840.113549.1.5.12")),
         der::span(der::sequence({der::span(der::octetString(der::span(Bytes(8, 1)))), der::span(der::unsignedInt(2048)),
                                  der::span(der::unsignedInt(keyLength))}))});
    const Bytes enc = der::sequence({der::span(der::oid("1.2.410.200004.1.4")), der::span(der::octetString(der::span(Bytes(16, 2))))});
    return der::sequence({der::span(kdf), der::span(enc)});
  };
  const char *seed = "1.2.410.200004.1.15";
  Bytes indefinite = npkiSet().signKey;
  // Byte 0 is the SEQUENCE tag and byte 1 starts its length. The value 0x80 there means indefinite
  // length, which BER allows and DER forbids.
  indefinite[1] = 0x80;
  // The expected codes show how far each input gets: structure, scheme, count, block size and key
  // length each have their own case. The count of 1ull << 40, over a trillion, has to be refused
  // before derivation, which would otherwise practically never end.
  const struct {
    const char *name;
    Bytes key;
    int expected;
  } cases[] = {
      {"empty", {}, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"not a sequence", {0x04, 0x01, 0x00}, VLT_ERR_PKI_BAD_ENCODING},
      {"indefinite length", indefinite, VLT_ERR_PKI_BAD_ENCODING},
      {"unknown scheme", withParams("1.2.3.4", saltAndCount(1), 32), VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      {"no iterations", withParams(seed, saltAndCount(0), 32), VLT_ERR_PKI_BAD_ENCODING},
      {"absurd iterations", withParams(seed, saltAndCount(1ull << 40), 32), VLT_ERR_PKI_TOO_LARGE},
      {"ciphertext not whole blocks", withParams(seed, saltAndCount(1), 17), VLT_ERR_PKI_BAD_ENCODING},
      {"no ciphertext", withParams(seed, saltAndCount(1), 0), VLT_ERR_PKI_BAD_ENCODING},
      {"key length not the cipher's", withParams("1.2.840.113549.1.5.13", pbes2(32), 32), VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      {"key length of SEED", withParams("1.2.840.113549.1.5.13", pbes2(16), 32), VLT_ERR_PKI_BAD_PASSWORD},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int rc = -1;
    openKey(c.key, kPassword, &rc);
    EXPECT_EQ(c.expected, rc);
  }
  // Every truncation of a real key file.
  const Bytes &key = npkiSet().signKey;
  // Only a nonzero code is asked for, as it depends on where the cut falls: length 0 is an invalid
  // argument, as in the empty case above. The code starts at 0 so that an unwritten one fails.
  for (size_t n = 0; n < key.size(); ++n) {
    int rc = 0;
    openKey(Bytes(key.begin(), key.begin() + static_cast<long>(n)), kPassword, &rc);
    EXPECT_NE(0, rc) << n;
  }
}

}  // namespace
