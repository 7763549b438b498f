/*
 * Exports certificate sets to PKCS#12 and imports them into empty objects, then compares the DER
 * slots and the decoded fields of both sides. The openssl program reads the same file as an
 * independent check of the format. Other tests import with a wrong password, or import bags built
 * by hand to see which slots each certificate fills. Both directions use a password derived from
 * an authentication code, so equal codes are needed for a successful import.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OMKCertificateFields.h"
#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "OMKPKCS12Password.h"
#include "OMKUtil.h"
#include "VortaAcPKI.h"
#include "logged_machine.h"
#include "test_certificates.h"

namespace {

using omk::fixture::CertificateSet;
using omk::test::Bytes;
using omk::test::slotBytes;

// Frees the exported data when the test leaves its scope, also when a failed ASSERT returns early.
// The export writes straight into bin, so one owner serves for one export. bytes() makes a copy
// that doesn't depend on the owner, and gives empty bytes when nothing was exported.
struct BinOwner {
  VLT_BIN *bin = nullptr;
  ~BinOwner() { VLT_BIN_Free(bin); }
  Bytes bytes() const { return bin == nullptr ? Bytes() : Bytes(bin->value, bin->value + bin->length); }
};

// The password both transfer ends derive from an authentication code.
std::string pkcs12Password(const std::string &code = "123456789012") {
  OMKUtil util;
  std::string password;
  EXPECT_EQ(omk::makePKCS12PasswordText(util, code, password), 0);
  return password;
}

void expectSameSet(OMKICertificate &a, OMKICertificate &b) {
  using SlotGetter = int (OMKICertificate::*)(unsigned char **, unsigned int *);
  // The four getters share one signature, so a table of member pointers lets one loop compare all
  // slots. For a set without a key-management pair, the last two are expected to be empty on both
  // sides.
  const SlotGetter slots[] = {&OMKICertificate::getCertificateDER, &OMKICertificate::getKeyDER,
                              &OMKICertificate::getKMCertificateDER, &OMKICertificate::getKMKeyDER};
  for (SlotGetter getter : slots) {
    EXPECT_EQ(slotBytes(getter, a), slotBytes(getter, b));
  }
  for (OMKCertificateUsage usage : {OMK_SIGN, OMK_KM}) {
    EXPECT_EQ(omk::certificateFields(a, usage), omk::certificateFields(b, usage));
  }
}

int setFrom(OMKICertificate &certificate, const Bytes &pfx, const std::string &password) {
  // The structure only borrows the vector's memory, so it must not go to VLT_BIN_Free. The
  // const_cast is there because the field type isn't const.
  VLT_BIN bin{static_cast<uint32_t>(pfx.size()), const_cast<unsigned char *>(pfx.data())};
  return certificate.setPKCS12(&bin, password.c_str());
}

// `openssl pkcs12` reads the file with the password (keys stay shrouded: their scheme is NPKI's).
std::string opensslReads(const Bytes &pfx, const std::string &password, const std::string &folder) {
  const std::string path = folder + "/set.p12";
  omk::test::writeHostFile(path, pfx);
  std::string output;
  EXPECT_EQ(omk::test::runCommand("openssl pkcs12 -info -nokeys -in " + path + " -passin pass:" + password, output), 0)
      << output;
  return output;
}

std::size_t count(const std::string &text, const std::string &needle) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(CertificatePkcs12, RoundTripGivesTheSameSet) {
  omk::test::LoggedMachine machine(1);
  const std::string password = pkcs12Password();
  // The second pass leaves the key-management slots unfilled, which checks that an absent pair is
  // carried over as absent.
  for (bool keyManagement : {true, false}) {
    SCOPED_TRACE(keyManagement ? "with key-management pair" : "signing pair only");
    const CertificateSet set = omk::test::npkiSet("a1234567!", keyManagement);
    auto original = omk::test::loadSet(set);
    BinOwner pfx;
    ASSERT_EQ(original->getPKCS12(&pfx.bin, password.c_str()), 0);

    OMKICertificate restored;
    ASSERT_EQ(setFrom(restored, pfx.bytes(), password), 0);
    expectSameSet(*original, restored);

    const std::string listing = opensslReads(pfx.bytes(), password, machine.profile.home());
    // The listing holds one PEM block for each certificate: two for a full set, one for the
    // signing pair alone.
    EXPECT_EQ(count(listing, "BEGIN CERTIFICATE"), keyManagement ? 2u : 1u) << listing;
    EXPECT_NE(listing.find("MAC: sha256"), std::string::npos) << listing;
  }
}

TEST(CertificatePkcs12, WrongPasswordLeavesTheObjectEmpty) {
  omk::test::LoggedMachine machine(1);
  auto original = omk::test::loadSet(omk::test::npkiSet());
  BinOwner pfx;
  // Export and import use different authentication codes, so the derived passwords differ while
  // both are well formed.
  ASSERT_EQ(original->getPKCS12(&pfx.bin, pkcs12Password("111111111111").c_str()), 0);

  OMKICertificate restored;
  const int code = setFrom(restored, pfx.bytes(), pkcs12Password("222222222222"));
  EXPECT_NE(code, 0);
  // The library's own codes, such as 450001 for a bad parameter, lie above this bound, so the
  // failure must come from decoding and not from a parameter check.
  EXPECT_LE(code, 449900) << "the toolkit's own code";
  EXPECT_EQ(machine.countLines("[" + std::to_string(code) + "][Fail to PKCS12 Decode]"), 1);
  EXPECT_TRUE(slotBytes(&OMKICertificate::getCertificateDER, restored).empty());
}

// Which slots a bag fills follows its certificate's key usage: digitalSignature first.
TEST(CertificatePkcs12, KeyUsageDecidesTheSlots) {
  const CertificateSet set = omk::test::npkiSet();
  // A certificate with both usages could go to either pair of slots, so it reveals which usage is
  // tested first.
  const auto both = [](const char *cn) {
    return omk::test::makeCertificate({.subject = {{"C", "kr"}, {"O", "Test"}, {"CN", cn}},
                                       .keyUsage = "digitalSignature,keyEncipherment"});
  };
  const Bytes first = both("first");
  const Bytes second = both("second");
  const Bytes caOnly =
      omk::test::makeCertificate({.subject = {{"C", "kr"}, {"O", "Test"}, {"CN", "neither"}}, .keyUsage = "keyCertSign"});

  const auto pfxOf = [](const std::vector<std::pair<Bytes, Bytes>> &pairs, const std::string &password) {
    PFXBag *bags = nullptr;
    // Each bag is put in front of the list, so walking the pairs backwards restores their order:
    // for {first, second}, second is linked first and ends up behind first. The slot checks below
    // depend on that order.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      PFXBag *bag = VLT_PFXBag_New();
      VLT_BIN_Set(&bag->certificate, it->first.data(), static_cast<uint32_t>(it->first.size()));
      VLT_BIN_Set(&bag->privateKey, it->second.data(), static_cast<uint32_t>(it->second.size()));
      bag->next = bags;
      bags = bag;
    }
    VLT_BIN pw{static_cast<uint32_t>(password.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(password.data()))};
    VLT_BIN out{};
    EXPECT_EQ(VLT_PKCS12_EncodePFXEx(&out, VLT_PKCS12_PBES2_AES256, 0, 0, 0, 0, 0, &pw, bags), 0);
    VLT_PFXBag_Free(bags);
    // The bytes are copied out before the reset releases the encoder's buffer.
    Bytes bytes(out.value, out.value + out.length);
    VLT_BIN_Reset(&out);
    return bytes;
  };
  const std::string password = pkcs12Password();

  {
    SCOPED_TRACE("both usages in both bags: the later bag holds the signing slots");
    OMKICertificate certificate;
    // Both bags count as signing pairs, so the second replaces the first in the signing slots and
    // nothing reaches the key-management slots.
    ASSERT_EQ(setFrom(certificate, pfxOf({{first, set.signKey}, {second, set.kmKey}}, password), password), 0);
    EXPECT_EQ(slotBytes(&OMKICertificate::getCertificateDER, certificate), second);
    EXPECT_EQ(slotBytes(&OMKICertificate::getKeyDER, certificate), set.kmKey);
    EXPECT_TRUE(slotBytes(&OMKICertificate::getKMCertificateDER, certificate).empty());
    EXPECT_TRUE(slotBytes(&OMKICertificate::getKMKeyDER, certificate).empty());
    char *subject = nullptr;
    ASSERT_EQ(certificate.getSubjectRDN(&subject, OMK_SIGN), 0);
    // The text lists the name parts in reverse of the certificate's order: C, O, CN comes out as
    // cn, o, c.
    EXPECT_STREQ(subject, "cn=second,o=Test,c=kr");
    free(subject);
    // No bag was taken as a key-management pair, so that usage has no subject to give.
    EXPECT_EQ(certificate.getSubjectRDN(&subject, OMK_KM), -1);
  }
  {
    SCOPED_TRACE("a certificate with neither usage takes the signing slots, not its fields");
    OMKICertificate certificate;
    // The first bag fills slots and fields. The second then replaces the certificate and key bytes
    // only, so the object holds the DER of caOnly while the subject is still that of
    // set.signCertificate.
    ASSERT_EQ(setFrom(certificate, pfxOf({{set.signCertificate, set.signKey}, {caOnly, set.kmKey}}, password), password),
              0);
    EXPECT_EQ(slotBytes(&OMKICertificate::getCertificateDER, certificate), caOnly);
    EXPECT_EQ(slotBytes(&OMKICertificate::getKeyDER, certificate), set.kmKey);
    char *subject = nullptr;
    ASSERT_EQ(certificate.getSubjectRDN(&subject, OMK_SIGN), 0);
    EXPECT_EQ(std::string(subject), set.subject);
    free(subject);
  }
}

}  // namespace
