// Certificate records and path validation.
#include <gtest/gtest.h>

#include <ctime>

#include "pki_support.h"

namespace {

using namespace pkitest;
using omk::fixture::Validity;

// The expected key record comes from the openssl command line, so the library is compared with an
// independent reader of the same certificate. One decoded PDU is then encoded twice, as the bare
// public key and as the whole certificate.
TEST(Asn, CertificateRecordExposesTheSubjectPublicKey) {
  const Bytes &cert = npkiSet().signCertificate;
  TempDir dir;
  writeFile(dir.file("cert.der"), cert);
  const Command spki = run("openssl x509 -inform DER -in " + quote(dir.file("cert.der")) +
                           " -pubkey -noout | openssl pkey -pubin -outform DER -out " + quote(dir.file("spki.der")));
  ASSERT_EQ(0, spki.status) << spki.output;

  // One zero byte follows the certificate. Decoding has to accept it, and the comparison of whole
  // with cert further down shows that the extra byte does not come back on encoding.
  Bytes withTrailing = cert;
  withTrailing.push_back(0);
  const VLT_BIN in = borrow(withTrailing);
  VLT_ASN_PDU *pdu = nullptr;
  ASSERT_EQ(0, VLT_ASN_DecodePDU(&pdu, &in, VLT_ASN_CERTIFICATE));
  EXPECT_EQ(VLT_PKEY_RSA, pdu->publicKeyAlgorithm);
  EXPECT_EQ(2048, pdu->publicKeyBits);
  omk::ScopedBin part, whole;
  ASSERT_EQ(0, VLT_ASN_EncodePDU(part.get(), pdu, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO));
  ASSERT_EQ(0, VLT_ASN_EncodePDU(whole.get(), pdu, VLT_ASN_CERTIFICATE));
  // Both encodings are held in part and whole by now, so the PDU can go before they are compared,
  // and pdu is free to take the next decode.
  VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE);
  EXPECT_EQ(readFile(dir.file("spki.der")), bytesOf(part));
  EXPECT_EQ(cert, bytesOf(whole));

  // The public key decodes on its own as type 134.
  const Bytes spkiBytes = bytesOf(part);
  const VLT_BIN key = borrow(spkiBytes);
  ASSERT_EQ(0, VLT_ASN_DecodePDU(&pdu, &key, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO));
  // subjectPublicKey spans the complete DER of the key record, algorithm included, and not just
  // the key bits inside it.
  EXPECT_EQ(spkiBytes, Bytes(pdu->subjectPublicKey.value, pdu->subjectPublicKey.value + pdu->subjectPublicKey.length));
  // A PDU decoded from a key alone has no certificate to write, so this encoding is refused as a
  // bad argument.
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_ASN_EncodePDU(whole.get(), pdu, VLT_ASN_CERTIFICATE));
  VLT_ASN_FreePDU(pdu, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO);
  // Freeing a null PDU has to be harmless.
  VLT_ASN_FreePDU(nullptr, VLT_ASN_CERTIFICATE);
}

// The label in the certificate decides the algorithm. Decoding still succeeds, and the refusal
// comes only when the key is handed to RSA encryption.
TEST(Asn, KcdsaLabelledKeyIsNotAnRsaKey) {
  omk::fixture::UserOptions options;
  options.kcdsa = true;
  const auto set = generator().gpkiUser(options);
  const VLT_BIN in = borrow(set.signCertificate);
  VLT_ASN_PDU *pdu = nullptr;
  ASSERT_EQ(0, VLT_ASN_DecodePDU(&pdu, &in, VLT_ASN_CERTIFICATE));
  EXPECT_EQ(VLT_PKEY_KCDSA, pdu->publicKeyAlgorithm);
  const Bytes sessionKey(16, 1);
  const VLT_BIN data = borrow(sessionKey);
  omk::ScopedBin out;
  EXPECT_EQ(VLT_ERR_PKI_BAD_KEY, VLT_CSP_PublicEncrypt(out.get(), &data, &pdu->subjectPublicKey, VLT_RSA_PKCS1_V15_ENCRYPT, 0));
  VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE);
}

TEST(Asn, MalformedInputReturnsCodes) {
  const Bytes &cert = npkiSet().signCertificate;
  VLT_ASN_PDU *pdu = nullptr;
  // Lengths run 1, 8, 15 and so on, all below the full size, so each prefix is a cut certificate.
  // The same bytes are tried under both types because each type reports its own error code.
  for (size_t n = 1; n < cert.size(); n += 7) {
    // The prefix is copied to a buffer of exactly n bytes, so nothing beyond the cut is there to
    // be read.
    const Bytes cut(cert.begin(), cert.begin() + static_cast<long>(n));
    const VLT_BIN in = borrow(cut);
    EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_ASN_DecodePDU(&pdu, &in, VLT_ASN_CERTIFICATE)) << n;
    EXPECT_EQ(VLT_ERR_PKI_BAD_ENCODING, VLT_ASN_DecodePDU(&pdu, &in, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO)) << n;
  }
  const VLT_BIN in = borrow(cert);
  EXPECT_EQ(VLT_ERR_PKI_INVALID_ARGUMENT, VLT_ASN_DecodePDU(&pdu, &in, 135));
  // pdu began as null and no decode in this test succeeds, so a failing call must not leave a
  // pointer behind.
  EXPECT_EQ(nullptr, pdu);
}

// Certificates in trusted may end a path, while those in intermediates only help to reach one. The
// same certificate can therefore give different results depending on the list it is in.
struct Chain {
  std::vector<Bytes> trusted, intermediates;
};

// Builds both lists, validates once and frees the lists before returning the code. The table of
// cases leaves checkTime at 0 and expects a lapsed certificate to be refused, so 0 has to stand
// for the present time.
int verify(const Bytes &target, const Chain &chain, int64_t checkTime = 0) {
  VLT_PVD_OBJECT_LIST *trusted = VLT_PVD_ObjectList_New();
  VLT_PVD_OBJECT_LIST *intermediates = VLT_PVD_ObjectList_New();
  for (const Bytes &c : chain.trusted) {
    // The view ends with this iteration, but the bytes under it belong to chain, which outlives
    // the list.
    const VLT_BIN b = borrow(c);
    EXPECT_EQ(0, VLT_PVD_ObjectList_Add(trusted, &b));
  }
  for (const Bytes &c : chain.intermediates) {
    const VLT_BIN b = borrow(c);
    EXPECT_EQ(0, VLT_PVD_ObjectList_Add(intermediates, &b));
  }
  const VLT_BIN t = borrow(target);
  const VLT_PVD_REQUEST request{&t, trusted, intermediates};
  const VLT_PVD_OPTIONS options{VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY, 0, checkTime};
  const int rc = VLT_PVD_VerifyCertPath(&request, &options);
  VLT_PVD_ObjectList_Free(trusted);
  VLT_PVD_ObjectList_Free(intermediates);
  return rc;
}

// Each case changes the target or one of the lists, so a wrong code points at one rule. Matching
// names are not enough: the stranger's certificate fails under our root and passes under its own.
TEST(PathValidation, ChainsToATrustedCertificate) {
  auto &gen = generator();
  const Bytes root = gen.rootCertificate(), ca = gen.authorityCertificate("yessign");
  omk::fixture::UserOptions expiredOptions;
  expiredOptions.validity = Validity::expired(3);
  const auto expired = gen.npkiUser(expiredOptions);
  omk::fixture::Generator other(generatorOptions("other-"));
  omk::fixture::UserOptions plain;
  // Only the signing certificate is used from this set, so no key management pair is asked for.
  plain.keyManagement = false;
  const auto stranger = other.npkiUser(plain);  // the same names under keys of its own
  const Bytes &user = npkiSet().signCertificate;
  const struct {
    const char *name;
    Bytes target;
    Chain chain;
    int expected;
  } cases[] = {
      {"root trusted, intermediate given", user, {{root}, {ca}}, 0},
      {"intermediate trusted", user, {{ca}, {}}, 0},
      {"intermediate missing", user, {{root}, {}}, VLT_ERR_PKI_PATH_UNTRUSTED},
      {"another root only", user, {{gen.gpkiRootCertificate()}, {ca}}, VLT_ERR_PKI_PATH_UNTRUSTED},
      {"expired", expired.signCertificate, {{root}, {ca}}, VLT_ERR_PKI_PATH_EXPIRED},
      {"same names, other keys", stranger.signCertificate, {{root}, {ca}}, VLT_ERR_PKI_PATH_UNTRUSTED},
      {"other keys, their own root", stranger.signCertificate,
       {{other.rootCertificate()}, {other.authorityCertificate("yessign")}}, 0},
      {"the root itself", root, {{root}, {}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, verify(c.target, c.chain));
  }
  // Checked at a time inside its window, the expired certificate is valid.
  const int64_t halfYearAgo = std::time(nullptr) - 180 * 24 * 3600;
  // 180 * 24 * 3600 is 15,552,000 seconds. Target and chain are those of the "expired" case, so
  // only the check time turns the refusal into a success.
  EXPECT_EQ(0, verify(expired.signCertificate, {{root}, {ca}}, halfYearAgo));
}

TEST(PathValidation, RefusesBadRequests) {
  VLT_PVD_OBJECT_LIST *list = VLT_PVD_ObjectList_New();
  // 0x30 is a SEQUENCE tag, and read again as a length it announces 48 bytes where only 8 are
  // left.
  const Bytes garbage(10, 0x30);
  const VLT_BIN bad = borrow(garbage);
  EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_PVD_ObjectList_Add(list, &bad));
  const VLT_BIN target = borrow(npkiSet().signCertificate);
  // The failed add left the list empty, so nothing is trusted and even a good certificate has no
  // path. The intermediates may be null.
  const VLT_PVD_REQUEST request{&target, list, nullptr};
  VLT_PVD_OPTIONS options{VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY, 0, 0};
  EXPECT_EQ(VLT_ERR_PKI_PATH_UNTRUSTED, VLT_PVD_VerifyCertPath(&request, &options));
  // An unknown kind of check is reported as such, although the path would fail too with this empty
  // list.
  options.checks = 1;
  EXPECT_EQ(VLT_ERR_PKI_UNSUPPORTED_ALGORITHM, VLT_PVD_VerifyCertPath(&request, &options));
  const VLT_PVD_REQUEST broken{&bad, list, nullptr};
  options.checks = VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY;
  const VLT_BIN root = borrow(generator().rootCertificate());
  // With a root in the list and the check restored, the target itself is the only thing left to
  // refuse.
  EXPECT_EQ(0, VLT_PVD_ObjectList_Add(list, &root));
  EXPECT_EQ(VLT_ERR_PKI_BAD_CERTIFICATE, VLT_PVD_VerifyCertPath(&broken, &options));
  VLT_PVD_ObjectList_Free(list);
  VLT_PVD_ObjectList_Free(nullptr);
}

}  // namespace
