// PKCS#12 files of key and certificate pairs: OpenSSL reads ours, we read OpenSSL's, keys travel
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "pki_support.h"

namespace {

using namespace pkitest;
using omk::fixture::KeyForm;

struct Pair {
  Bytes key, certificate;
};

// Builds one list node per pair and encodes the list. The head node exists even for an empty
// vector, so the encoder then sees a single empty node. out is overwritten whether or not encoding
// succeeds; callers go by the returned code.
int encodePfx(const std::vector<Pair> &pairs, const std::string &password, Bytes &out, int selector = VLT_PKCS12_PBES2_AES256) {
  PFXBag *first = VLT_PFXBag_New();
  PFXBag *tail = first;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The right-hand assignment runs first: the new node is hung on the old tail, then tail moves
    // to it. The first pair uses the head made above, so first stays the start of the whole list.
    if (i > 0) tail = tail->next = VLT_PFXBag_New();
    VLT_BIN_Set(&tail->privateKey, pairs[i].key.data(), static_cast<uint32_t>(pairs[i].key.size()));
    VLT_BIN_Set(&tail->certificate, pairs[i].certificate.data(), static_cast<uint32_t>(pairs[i].certificate.size()));
  }
  omk::ScopedBin result;
  const VLT_BIN pw = borrow(password);
  const int rc = VLT_PKCS12_EncodePFXEx(result.get(), selector, 0, 0, 0, 0, 0, &pw, first);
  VLT_PFXBag_Free(first);
  out = bytesOf(result);
  return rc;
}

// Decodes into a fresh list and copies its nodes out before the list is freed. pairs is cleared
// first, so after a failure it is empty and never holds an earlier call's result.
int decodePfx(const Bytes &pfx, const std::string &password, std::vector<Pair> &pairs) {
  PFXBag *first = VLT_PFXBag_New();
  int count = -1;
  const VLT_BIN in = borrow(pfx), pw = borrow(password);
  const int rc = VLT_PKCS12_DecodePFXEx(&count, 0, 0, 0, 0, 0, &in, &pw, first);
  pairs.clear();
  for (const PFXBag *b = first; rc == 0 && b != nullptr; b = b->next)
    pairs.push_back({Bytes(b->privateKey.value, b->privateKey.value + b->privateKey.length),
                     Bytes(b->certificate.value, b->certificate.value + b->certificate.length)});
  // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
  // returning int cannot do, and leaving here would skip the free below.
  if (rc == 0) {
    EXPECT_EQ(static_cast<int>(pairs.size()), count);
  }
  VLT_PFXBag_Free(first);
  return rc;
}

const std::string kPassword = "4F1C0A9E77B2D3";  // the hexadecimal text the transfer derives

TEST(Pkcs12, OpensslReadsOurFileAndItsKeysAreIntact) {
  // Keys under the same password as the file, so the openssl command line can open them too.
  const auto &set = npkiSet(KeyForm::Pbes2Seed, kPassword);
  Bytes pfx;
  ASSERT_EQ(0, encodePfx({{set.signKey, set.signCertificate}, {set.kmKey, set.kmCertificate}}, kPassword, pfx));
  TempDir dir;
  writeFile(dir.file("file.p12"), pfx);
  // -nodes writes the keys unencrypted, so the PEM blocks can be compared with the plain key
  // structures. -info describes the protection of each part, which the expectations below search
  // for.
  const Command info = run("openssl pkcs12 -info -nodes -in " + quote(dir.file("file.p12")) + " -passin pass:" +
                           quote(kPassword) + " -out " + quote(dir.file("out.pem")) + kLegacy);
  ASSERT_EQ(0, info.status) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("MAC: sha256, Iteration 2048")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256"))
      << info.output;
  // The key bag still shows SEED although the file was encoded with the AES-256 selector: that
  // selector covers the certificates, while the keys keep the encryption they came with.
  EXPECT_NE(std::string::npos, info.output.find("Shrouded Keybag: PBES2, PBKDF2, SEED-CBC")) << info.output;

  std::vector<Bytes> certificates, keys;
  // The signing key's randomNum attribute came through.
  std::string randomNum;
  // Spells the bytes with a space after each one, so 0A FF becomes "0A FF ", to match the way
  // openssl prints the attribute's value.
  for (uint8_t b : set.randomNum) randomNum += hexUpper({b}) + " ";
  const std::string pem = [&] {
    const Bytes b = readFile(dir.file("out.pem"));
    return std::string(b.begin(), b.end());
  }();
  EXPECT_NE(std::string::npos, pem.find("1.2.410.200004.10.1.1.3: " + randomNum)) << pem;
  // Blocks keep their order within each kind, so both lists must come out as signing first, key
  // management second, the order in which the pairs were encoded.
  for (const auto &[label, der] : pemBlocks(pem)) {
    (label == "CERTIFICATE" ? certificates : keys).push_back(der);
  }
  EXPECT_EQ((std::vector<Bytes>{set.signCertificate, set.kmCertificate}), certificates);
  // openssl prints the attributes as text beside the key and leaves them out of the PEM block, so
  // they are removed from the expected side too.
  EXPECT_EQ((std::vector<Bytes>{withoutAttributes(set.signPrivateKeyInfo), withoutAttributes(set.kmPrivateKeyInfo)}), keys);
  const Command wrong = run("openssl pkcs12 -info -nokeys -in " + quote(dir.file("file.p12")) + " -passin pass:nope");
  EXPECT_NE(0, wrong.status);
}

TEST(Pkcs12, RoundTripGivesThePairsByteForByte) {
  const auto &set = npkiSet();  // NPKI seedCBCWithSHA1 keys under their own password
  Bytes pfx;
  ASSERT_EQ(0, encodePfx({{set.signKey, set.signCertificate}, {set.kmKey, set.kmCertificate}}, kPassword, pfx));
  std::vector<Pair> pairs;
  ASSERT_EQ(0, decodePfx(pfx, kPassword, pairs));
  ASSERT_EQ(2u, pairs.size());
  EXPECT_EQ(set.signKey, pairs[0].key);
  EXPECT_EQ(set.signCertificate, pairs[0].certificate);
  EXPECT_EQ(set.kmKey, pairs[1].key);
  EXPECT_EQ(set.kmCertificate, pairs[1].certificate);

  // A key file's trailing bytes do not travel: the file holds the key structure.
  Bytes withTrailing = set.signKey;
  // Three zero bytes after the key structure: encoding must succeed and the decoded key must equal
  // the original without them.
  withTrailing.insert(withTrailing.end(), {0, 0, 0});
  ASSERT_EQ(0, encodePfx({{withTrailing, set.signCertificate}}, kPassword, pfx));
  ASSERT_EQ(0, decodePfx(pfx, kPassword, pairs));
  ASSERT_EQ(1u, pairs.size());
  EXPECT_EQ(set.signKey, pairs[0].key);

  // A key whose outer length takes more bytes than it needs still opens; it comes back as it was
  // handed in, not re-encoded.
  Bytes longLength = {set.signKey[0], 0x84, 0, 0};
  // The patched header relies on a two-byte length. 30 82 hh ll becomes 30 84 00 00 hh ll: the
  // same value in four length bytes, with hh ll and the body copied from offset 2. A key with
  // another length form would make longLength nonsense, so the test stops here.
  ASSERT_EQ(0x82, set.signKey[1]);
  longLength.insert(longLength.end(), set.signKey.begin() + 2, set.signKey.end());
  // Shows that the longer form really is a readable key before the round trip relies on it.
  ASSERT_EQ(set.signPrivateKeyInfo, openKey(longLength, "a1234567!"));
  ASSERT_EQ(0, encodePfx({{longLength, set.signCertificate}, {set.kmKey, set.kmCertificate}}, kPassword, pfx));
  ASSERT_EQ(0, decodePfx(pfx, kPassword, pairs));
  ASSERT_EQ(2u, pairs.size());
  EXPECT_EQ(longLength, pairs[0].key);
  EXPECT_EQ(set.kmKey, pairs[1].key);
}

// The NPKI signing pair and its authority as openssl pkcs12 -export writes them with options.
Bytes opensslExport(const TempDir &dir, const std::string &options) {
  // The key goes in as a plain structure, and openssl encrypts it under kPassword during the
  // export. The result therefore never holds the set's own encrypted key bytes.
  const auto &set = npkiSet();
  writeFile(dir.file("key.der"), set.signPrivateKeyInfo);
  writeFile(dir.file("cert.der"), set.signCertificate);
  writeFile(dir.file("ca.der"), generator().authorityCertificate("yessign"));
  derToPem("pkey", dir.file("key.der"), dir.file("key.pem"));
  derToPem("x509", dir.file("cert.der"), dir.file("cert.pem"));
  derToPem("x509", dir.file("ca.der"), dir.file("ca.pem"));
  // options is appended straight after the quoted password, so a non-empty value has to begin with
  // a space, as in " -nomac".
  const Command made = run("openssl pkcs12 -export -inkey " + quote(dir.file("key.pem")) + " -in " +
                           quote(dir.file("cert.pem")) + " -certfile " + quote(dir.file("ca.pem")) + " -out " +
                           quote(dir.file("file.p12")) + " -passout pass:" + quote(kPassword) + options);
  EXPECT_EQ(0, made.status) << made.output;
  return readFile(dir.file("file.p12"));
}

TEST(Pkcs12, ReadsFilesOpensslWrote) {
  const auto &set = npkiSet();
  const struct {
    const char *name;
    const char *options;
  } cases[] = {
      {"defaults", ""},
      {"3DES everywhere, SHA-1 MAC", " -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<Pair> pairs;
    ASSERT_EQ(0, decodePfx(opensslExport(dir, c.options), kPassword, pairs));
    ASSERT_EQ(1u, pairs.size());  // the authority's certificate has no key: not a pair
    EXPECT_EQ(set.signCertificate, pairs[0].certificate);
    // openssl encrypted this key itself, so its bytes cannot be compared with the set's key file;
    // the opened structures are compared instead.
    EXPECT_EQ(withoutAttributes(set.signPrivateKeyInfo), openKey(pairs[0].key, kPassword));
  }
}

// A file without a MAC could carry any certificate in its plain safe. Iteration counts beyond the
// limit are refused before anything is derived: the MAC's count and the certificate safe's.
TEST(Pkcs12, RefusesFilesWithoutMacAndCountsOverTheLimit) {
  // -iter 100000 writes the count as INTEGER 01 86 A0 in the certificate safe, the key and the MAC
  // (in that order); the patch makes one of them 8,388,607 in the same three bytes.
  const Bytes count = {0x02, 0x03, 0x01, 0x86, 0xA0}, huge = {0x02, 0x03, 0x7F, 0xFF, 0xFF};
  // Says which occurrence of the iteration count is overwritten; None leaves the file as openssl
  // wrote it.
  enum Patch { None, CertificateSafe, Mac };
  // The unpatched file with 100,000 iterations has to decode, which shows that the patched cases
  // fail because of the larger count and not because of -iter itself.
  const struct {
    const char *name;
    const char *options;
    Patch patch;
    int expected;
  } cases[] = {
      {"100,000 iterations", " -iter 100000", None, 0},
      {"no MAC", " -nomac", None, VLT_ERR_PKI_PFX_MAC},
      {"certificate safe of 8,388,607 iterations", " -iter 100000", CertificateSafe, VLT_ERR_PKI_TOO_LARGE},
      {"MAC of 8,388,607 iterations", " -iter 100000", Mac, VLT_ERR_PKI_TOO_LARGE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes pfx = opensslExport(dir, c.options);
    if (c.patch != None) {
      // The count occurs several times: the first match is the certificate safe's and the last is
      // the MAC's, hence search for one and find_end for the other. Both return end() when nothing
      // matches. The replacement has the same five bytes in length, so the enclosing DER lengths
      // stay right.
      const auto at = c.patch == Mac ? std::find_end(pfx.begin(), pfx.end(), count.begin(), count.end())
                                     : std::search(pfx.begin(), pfx.end(), count.begin(), count.end());
      ASSERT_NE(at, pfx.end());
      std::copy(huge.begin(), huge.end(), at);
    }
    std::vector<Pair> pairs;
    // The certificate safe lies inside the data the MAC covers, so patching it breaks the MAC as
    // well. Expecting TOO_LARGE and not PFX_MAC pins the order: the count is refused before the
    // MAC is compared.
    EXPECT_EQ(c.expected, decodePfx(pfx, kPassword, pairs));
  }
}

TEST(Pkcs12, WrongPasswordAndBrokenFilesLeaveTheListAlone) {
  const auto &set = npkiSet();
  Bytes pfx;
  ASSERT_EQ(0, encodePfx({{set.signKey, set.signCertificate}}, kPassword, pfx));
  // The same list head and count go through every failing call below. The marker certificate and
  // the -1 would show a decoder that writes its results before it knows the file is good.
  PFXBag *first = VLT_PFXBag_New();
  const Bytes marker = {1, 2, 3};
  VLT_BIN_Set(&first->certificate, marker.data(), 3);
  int count = -1;
  // Differs from kPassword in the last character only.
  const std::string wrongPassword = "4F1C0A9E77B2D4";
  const VLT_BIN in = borrow(pfx), wrong = borrow(wrongPassword), right = borrow(kPassword);
  EXPECT_EQ(VLT_ERR_PKI_PFX_MAC, VLT_PKCS12_DecodePFXEx(&count, 0, 0, 0, 0, 0, &in, &wrong, first));
  // Cuts the file at 0, 13, 26 and so on, always short of its full length, so the empty input is
  // covered too. Any error will do, since the cut decides which check fails first.
  for (size_t n = 0; n < pfx.size(); n += 13) {
    const Bytes cut(pfx.begin(), pfx.begin() + static_cast<long>(n));
    const VLT_BIN c = borrow(cut);
    EXPECT_NE(0, VLT_PKCS12_DecodePFXEx(&count, 0, 0, 0, 0, 0, &c, &right, first)) << n;
  }
  // File and password are right here, so only the 1 in the second argument can cause the refusal.
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_PKCS12_DecodePFXEx(&count, 1, 0, 0, 0, 0, &in, &right, first));
  EXPECT_EQ(-1, count);
  EXPECT_EQ(marker, Bytes(first->certificate.value, first->certificate.value + first->certificate.length));
  EXPECT_EQ(nullptr, first->next);
  VLT_PFXBag_Free(first);
}

TEST(Pkcs12, EncoderRefusesIncompleteInput) {
  const auto &set = npkiSet();
  // 30 30 opens a SEQUENCE of 48 bytes, but only 28 follow, so this cannot be parsed as a
  // certificate.
  const Bytes garbage(30, 0x30);
  Bytes out;
  // Each case spoils one thing. The bytes 04 01 00 in "not a key" are well-formed DER, but an
  // OCTET STRING where a key's SEQUENCE belongs. An empty node is an error when the list has
  // nothing else and is passed over when a complete pair follows.
  const struct {
    const char *name;
    std::vector<Pair> pairs;
    std::string password;
    int selector;
    int expected;
  } cases[] = {
      {"no pair", {{{}, {}}}, kPassword, VLT_PKCS12_PBES2_AES256, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"certificate without key", {{{}, set.signCertificate}}, kPassword, VLT_PKCS12_PBES2_AES256, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"not a certificate", {{set.signKey, garbage}}, kPassword, VLT_PKCS12_PBES2_AES256, VLT_ERR_PKI_BAD_CERTIFICATE},
      {"not a key", {{Bytes{4, 1, 0}, set.signCertificate}}, kPassword, VLT_PKCS12_PBES2_AES256, VLT_ERR_PKI_BAD_ENCODING},
      {"empty password", {{set.signKey, set.signCertificate}}, "", VLT_PKCS12_PBES2_AES256, VLT_ERR_PKI_INVALID_ARGUMENT},
      {"other selector", {{set.signKey, set.signCertificate}}, kPassword, 5, VLT_ERR_PKI_UNSUPPORTED_ALGORITHM},
      // The signing slot left empty, the key-management pair behind it.
      {"empty first node", {{{}, {}}, {set.kmKey, set.kmCertificate}}, kPassword, VLT_PKCS12_PBES2_AES256, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, encodePfx(c.pairs, c.password, out, c.selector));
  }
}

}  // namespace
