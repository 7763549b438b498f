/*
 * Checks what a certificate object reports about the certificates it holds. One group of tests
 * compares the named fields with a separate parse of the same DER bytes and looks at an object
 * that holds nothing. The others build certificates with chosen names and key algorithms, then
 * check how one part of a name is extracted and how the issuer decides the official type. Returned
 * strings belong to the caller, who releases them with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "OMKCertificateFields.h"
#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "VortaAcPKI.h"
#include "logged_machine.h"
#include "test_certificates.h"

namespace {

using omk::test::Bytes;
using omk::test::CertificateProfile;
using omk::test::Name;

// Loads a certificate as the signing certificate, with no key-management pair. The key comes from
// a separately generated set, made once and shared by every call; these tests read only the
// certificate, and initialize is expected to return 0 for such a pair.
std::unique_ptr<OMKICertificate> loadSigning(const Bytes &certificate) {
  static const auto keySource = omk::test::npkiSet();
  auto object = std::make_unique<OMKICertificate>();
  EXPECT_EQ(object->initialize(certificate.data(), static_cast<int>(certificate.size()), keySource.signKey.data(),
                               static_cast<int>(keySource.signKey.size()), nullptr, 0, nullptr, 0),
            0);
  return object;
}

TEST(CertificateInfo, EmptyObjectReportsNoValues) {
  OMKICertificate certificate;
  for (OMKCertificateUsage usage : {OMK_SIGN, OMK_KM}) {
    for (const auto &[name, value] : omk::certificateFields(certificate, usage)) {
      SCOPED_TRACE(name);
      EXPECT_EQ(value, "");
    }
    // Neither value is one a getter would produce, so a write to the out parameters on failure
    // would show. The pointer is only compared, never followed.
    char *text = reinterpret_cast<char *>(1);
    int number = 7;
    EXPECT_EQ(certificate.getSubjectRDN(&text, usage), -1);
    EXPECT_EQ(certificate.getVID(&text, usage), -1);
    EXPECT_EQ(certificate.getKeyUsage(&number, usage), -1);
    EXPECT_EQ(text, reinterpret_cast<char *>(1)) << "an empty field leaves the out pointer alone";
    EXPECT_EQ(number, 7);
    // The fingerprint getter answers differently from the others on an empty object: it succeeds
    // and sets the pointer to null.
    EXPECT_EQ(certificate.getMSFingerPrint(&text, usage), 0);
    EXPECT_EQ(text, nullptr);
  }
}

// Every getter hands out its own field of the parsed record, for each usage.
TEST(CertificateInfo, GettersReadTheirFields) {
  const auto set = omk::test::npkiSet();
  auto certificate = omk::test::loadSet(set);
  for (const auto &[usage, der] : {std::pair{OMK_SIGN, set.signCertificate}, std::pair{OMK_KM, set.kmCertificate}}) {
    CertInfo info;
    // The expected values come from parsing the DER directly, so a getter wired to the wrong field
    // of the record shows up as a mismatch.
    ASSERT_EQ(VLT_ExtractCertInfo(0, 0, der.data(), static_cast<uint32_t>(der.size()), 1, &info), 0);
    // A number of zero is listed as an empty text, not as "0".
    const auto n = [](auto v) { return v == 0 ? std::string() : std::to_string(v); };
    // The names come out in UTF-8; the record holds them in the ANSI code page (949 under Wine).
    const auto utf8 = [](const char *ansi) {
      // The encoder allocates its output, which goes back through VLT_free, not std::free. The
      // text is copied by length before that.
      char *out = nullptr;
      uint32_t length = 0;
      EXPECT_EQ(VLT_EncodeUTF8(ansi, &out, &length), 0);
      const std::string text(out != nullptr ? out : "", length);
      VLT_free(out);
      return text;
    };
    // The comparison below covers names, values and order, so a field added to or moved in
    // certificateFields has to change here as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"version", n(info.version)},
        {"serialAsUINT", n(info.serialNumber)},
        {"serialAsString", info.serialText},
        {"signatureAlgorithmDescription", info.signatureAlgorithm},
        {"issuerRDN", utf8(info.issuer)},
        {"validityFrom", info.validFrom},
        {"validityTo", info.validTo},
        {"subjectRDN", utf8(info.subject)},
        {"subjectKeyAlgorithmDescription", info.subjectKeyAlgorithm},
        {"subjectPublicKey", info.subjectPublicKey},
        {"publicKeyLength", n(info.publicKeyLength)},
        {"signature", info.signature},
        {"authorityKeyID", info.authorityKeyIdentifier},
        {"subjectKeyID", info.subjectKeyIdentifier},
        {"keyUsageDescription", info.keyUsageDescription},
        {"keyUsage", n(info.keyUsage)},
        {"privateKeyUsagePeriodFrom", info.privateKeyUsagePeriodFrom},
        {"privateKeyUsagePeriodTo", info.privateKeyUsagePeriodTo},
        {"policyNum", n(info.policyCount)},
        {"policyID", info.policyIdentifier},
        {"CPSURI", info.cpsUri},
        {"userNotice", utf8(info.userNotice)},
        {"subjectAlternativeName", utf8(info.subjectAltName)},
        {"VIDHashAlgorithmDescription", info.vidHashAlgorithm},
        {"VID", info.vid},
        {"issuerAlternativeName", utf8(info.issuerAltName)},
        {"basicConstraints", info.basicConstraints},
        {"extendedKeyUsage", info.extendedKeyUsage},
        {"CRLDistributionPoints", utf8(info.crlDistributionPoints)},
        {"AIAs", info.authorityInfoAccess},
        {"netscapeUsageDescription", info.netscapeCertType},
    };
    EXPECT_EQ(omk::certificateFields(*certificate, usage), expected);
  }
  // A fixed expected text, independent of the parser that supplied the table above.
  char *text = nullptr;
  ASSERT_EQ(certificate->getKeyUsageDescription(&text, OMK_KM), 0);
  EXPECT_STREQ(text, "keyEncipherment");
  std::free(text);
}

TEST(CertificateInfo, ExtractRdn) {
  // Set up before the calls under test, so that the log lines counted at the end are theirs.
  omk::test::LoggedMachine machine(1);
  auto certificate = loadSigning(omk::test::makeCertificate(
      {.subject = {{"C", "kr"}, {"O", "yessign"}, {"CN", "holder"}},
       .issuer = {{"C", "kr"}, {"O", "yessign"}, {"OU", "Unit"}, {"CN", "CA1"}}}));
  // Types 0 to 3 pick cn, ou, o and c and return the bare value. Types 7 and -1 return the cn part
  // with its tag: for the issuer above, type 0 gives "CA1" and type 7 gives "cn=CA1".
  const struct {
    int type, which;
    int result;
    const char *value;
  } cases[] = {
      {0, 1, 0, "CA1"},   {1, 1, 0, "Unit"}, {2, 1, 0, "yessign"}, {3, 1, 0, "kr"},
      {7, 1, 0, "cn=CA1"}, {-1, 1, 0, "cn=CA1"},
      {0, 0, 0, "holder"}, {0, 2, 0, "holder"},  // any value but 1 reads the subject
      {1, 0, -1, ""},     // the subject has no ou=
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "," + std::to_string(c.which));
    char *out = nullptr;
    EXPECT_EQ(certificate->extractRDN(c.type, c.which, &out), c.result);
    // The out pointer is set even when the part is not found; it then holds an empty string that
    // still has to be freed.
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.value);
    std::free(out);
  }
  // Only the last row fails, so the state read here is the one it left and the log holds one such
  // line. Another failing row would change the count.
  EXPECT_EQ(getErrorState()->lastCode, -1);
  EXPECT_EQ(getErrorState()->lastMessage, "KIX Error");
  EXPECT_EQ(machine.countLines("[-1][Fail to ExtractedRDN find]"), 1);
}

TEST(CertificateInfo, OfficialCertificateType) {
  // The holder's organisation matches none of the issuers below, so these rows are not
  // self-signed.
  const Name holder = {{"C", "kr"}, {"O", "Holder Org"}, {"CN", "holder"}};
  // Only the organisation varies between issuers, since that is what the listed names are matched
  // against. The self-signed rows use the same name as the subject.
  const auto issuedBy = [](const std::string &organisation) {
    return Name{{"C", "kr"}, {"O", organisation}, {"CN", "CA"}};
  };
  // A listed accredited organisation gives 101 and the government 102; self-signed, they give 103
  // and 104. For an unlisted issuer the key decides: KCDSA gives 102 unless the certificate is
  // self-signed, and anything else here gives 0. A type of 0 still comes with result 0, so callers
  // must look at the type and not only at the return value.
  const struct {
    const char *name;
    CertificateProfile profile;
    int type;
    int result;
  } cases[] = {
      {"accredited KISA", {.subject = holder, .issuer = issuedBy("KISA")}, 101, 0},
      {"accredited yessign", {.subject = holder, .issuer = issuedBy("yessign")}, 101, 0},
      {"accredited KICA", {.subject = holder, .issuer = issuedBy("KICA")}, 101, 0},
      {"accredited SignKorea", {.subject = holder, .issuer = issuedBy("SignKorea")}, 101, 0},
      {"accredited NCASign", {.subject = holder, .issuer = issuedBy("NCASign")}, 101, 0},
      {"accredited TradeSign", {.subject = holder, .issuer = issuedBy("TradeSign")}, 101, 0},
      {"accredited CrossCert", {.subject = holder, .issuer = issuedBy("CrossCert")}, 101, 0},
      {"government", {.subject = holder, .issuer = issuedBy("Government of Korea")}, 102, 0},
      {"self-signed accredited", {.subject = issuedBy("yessign")}, 103, 0},
      {"self-signed government", {.subject = issuedBy("Government of Korea")}, 104, 0},
      {"names match exactly", {.subject = holder, .issuer = issuedBy("YESSIGN")}, 0, 0},
      {"other issuer, KCDSA key", {.subject = holder, .issuer = issuedBy("Other"), .kcdsa = true}, 102, 0},
      {"other issuer, self-signed KCDSA", {.subject = issuedBy("Other"), .kcdsa = true}, 0, 0},
      {"other issuer, ECDSA key", {.subject = holder, .issuer = issuedBy("Other")}, 0, 0},
      {"issuer without o=, KCDSA key",
       {.subject = holder, .issuer = {{"C", "kr"}, {"CN", "CA"}}, .kcdsa = true}, 102, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto certificate = loadSigning(omk::test::makeCertificate(c.profile));
    // No row expects -5, so a call that leaves the type unwritten fails the comparison.
    int type = -5;
    EXPECT_EQ(certificate->getOfficialCertificateType(&type, OMK_SIGN), c.result);
    EXPECT_EQ(type, c.type);
  }
  // Sets from the generator: an NPKI user and the GPKI user.
  auto npki = omk::test::loadSet(omk::test::npkiSet());
  // The second set has to overwrite the 101 left in type by the first, as both calls share the
  // variable.
  auto gpki = omk::test::loadSet(omk::test::generator().gpkiUser({}));
  int type = 0;
  EXPECT_EQ(npki->getOfficialCertificateType(&type, OMK_SIGN), 0);
  EXPECT_EQ(type, 101);
  EXPECT_EQ(gpki->getOfficialCertificateType(&type, OMK_SIGN), 0);
  EXPECT_EQ(type, 102);
}

}  // namespace
