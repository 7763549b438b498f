/*
 * Exercises the life of a certificate object: loading up to four DER parts, reading them back,
 * checking the password of its keys and changing it. The tests judge a stored key by opening it
 * directly with openKey, so the object's own answer is checked against the toolkit's. Errors are
 * followed in three places: the return value, the error state with its growing code history, and
 * the log kept by LoggedMachine. Several tests pin what remains in the object after a call has
 * failed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "OMKPKCS12Password.h"
#include "OMKUtil.h"
#include "VortaAcPKI.h"
#include "keypad_encoder.h"
#include "logged_machine.h"
#include "test_certificates.h"

namespace {

using omk::fixture::CertificateSet;
using omk::test::Bytes;

// Has to equal the password npkiSet() uses by default, because tests load that set without naming
// one and then open its keys with this.
const std::string kPassword = "a1234567!";

using omk::test::openKey;

std::unique_ptr<OMKICertificate> load(const CertificateSet &set) { return omk::test::loadSet(set); }

// The parameter type also selects the overload: getKMCertificateDER has a second form that fills a
// VLT_BIN.
Bytes bytesOf(int (OMKICertificate::*getter)(unsigned char **, unsigned int *), OMKICertificate &certificate) {
  return omk::test::slotBytes(getter, certificate);
}

Bytes signKeyOf(OMKICertificate &c) { return bytesOf(&OMKICertificate::getKeyDER, c); }
Bytes kmKeyOf(OMKICertificate &c) { return bytesOf(&OMKICertificate::getKMKeyDER, c); }

// A failed getter and an empty value both come back as "", so tests that care about the return
// code call the getter themselves.
std::string text(int (OMKICertificate::*getter)(char **, OMKCertificateUsage), OMKICertificate &c,
                 OMKCertificateUsage usage) {
  char *out = nullptr;
  if ((c.*getter)(&out, usage) != 0) return "";
  std::string s = out;
  std::free(out);
  return s;
}

TEST(CertificateObject, InitializeKeepsTheFourParts) {
  const CertificateSet set = omk::test::npkiSet();
  auto certificate = load(set);
  EXPECT_EQ(bytesOf(&OMKICertificate::getCertificateDER, *certificate), set.signCertificate);
  EXPECT_EQ(bytesOf(&OMKICertificate::getKeyDER, *certificate), set.signKey);
  EXPECT_EQ(bytesOf(&OMKICertificate::getKMCertificateDER, *certificate), set.kmCertificate);
  EXPECT_EQ(bytesOf(&OMKICertificate::getKMKeyDER, *certificate), set.kmKey);

  // The other form of the getter fills a structure that the caller releases with VLT_BIN_Reset.
  VLT_BIN copy{};
  ASSERT_EQ(certificate->getKMCertificateDER(&copy), 0);
  EXPECT_EQ(Bytes(copy.value, copy.value + copy.length), set.kmCertificate);
  VLT_BIN_Reset(&copy);
  EXPECT_EQ(text(&OMKICertificate::getSubjectRDN, *certificate, OMK_SIGN), set.subject);
  EXPECT_EQ(text(&OMKICertificate::getSubjectRDN, *certificate, OMK_KM), set.subject);
}

TEST(CertificateObject, WithoutKeyManagementPairTheSlotsStayEmpty) {
  // The false leaves out the key-management certificate and key.
  const CertificateSet set = omk::test::npkiSet(kPassword, false);
  auto certificate = load(set);
  // Starts with values the getter has to overwrite: for an absent part the byte getters succeed
  // with null and length 0, whereas the field getters below return -1.
  unsigned char *bytes = reinterpret_cast<unsigned char *>(1);
  unsigned int length = 7;
  EXPECT_EQ(certificate->getKMKeyDER(&bytes, &length), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  char *issuer = nullptr;
  EXPECT_EQ(certificate->getIssuerRDN(&issuer, OMK_KM), -1);
  EXPECT_EQ(issuer, nullptr);
  // The signing slot answers although the call for the key-management slot has just failed, so an
  // empty slot does not spoil the other one.
  int version = 0;
  EXPECT_EQ(certificate->getVersion(&version, OMK_KM), -1);
  EXPECT_EQ(certificate->getVersion(&version, OMK_SIGN), 0);
  EXPECT_EQ(version, 3);
}

TEST(CertificateObject, InitializeFailuresLeaveTheirChain) {
  const CertificateSet set = omk::test::npkiSet();
  const Bytes notDer = {0x04, 0x10, 1, 2, 3};
  const Bytes none;
  // The codes are the lines each call adds to the history, in the order they were recorded. A bad
  // certificate adds the same three wherever it stands; 450603 follows, and becomes the result,
  // only when no key comes after the bad key-management certificate.
  const struct {
    const char *name;
    const Bytes &signCertificate, &signKey, &kmCertificate, &kmKey;
    int result;
    const char *codes;
  } cases[] = {
      // The key step that follows succeeds, so the call returns 0 with the chain recorded.
      {"signing certificate not DER", notDer, set.signKey, none, none, 0, "450001\n450604\n450601\n"},
      {"key-management certificate not DER, nothing after it", set.signCertificate, set.signKey, notDer, none,
       450603, "450001\n450604\n450601\n450603\n"},
      {"key-management certificate not DER, its key after it", set.signCertificate, set.signKey, notDer, set.kmKey, 0,
       "450001\n450604\n450601\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKErrorState *state = getErrorState();
    // The history keeps growing across rows and earlier tests, so only the part added after this
    // length is compared.
    const std::size_t before = state->codeHistory.size();
    OMKICertificate certificate;
    EXPECT_EQ(certificate.initialize(c.signCertificate.data(), static_cast<int>(c.signCertificate.size()),
                                     c.signKey.data(), static_cast<int>(c.signKey.size()), c.kmCertificate.data(),
                                     static_cast<int>(c.kmCertificate.size()), c.kmKey.data(),
                                     static_cast<int>(c.kmKey.size())),
              c.result);
    EXPECT_EQ(state->codeHistory.substr(before), c.codes);
  }
  OMKICertificate certificate;
  // Without a signing certificate the call is refused at once with the code 450001, even though a
  // key structure is passed.
  VLT_BIN empty{};
  EXPECT_EQ(certificate.initialize(nullptr, &empty, nullptr, nullptr), 450001);
}

TEST(CertificateObject, VerifyPassword) {
  omk::test::LoggedMachine machine(1);
  const CertificateSet set = omk::test::npkiSet();
  auto certificate = load(set);
  // The expected code is taken from opening the key directly, so the test shows that
  // verifyPassword passes the toolkit's code on unchanged.
  const int wrongCode = openKey(set.signKey, "wrong password");
  ASSERT_NE(wrongCode, 0);

  EXPECT_EQ(certificate->verifyPassword(kPassword.c_str()), 0);
  EXPECT_EQ(certificate->verifyPasswordWithSecureInput(omk::test::makeKeypadText(kPassword).text().c_str()), 0);
  // The prefix "0$" marks a password given as it is: "0$a1234567!" checks the same password as the
  // plain call above.
  EXPECT_EQ(certificate->verifyPasswordWithSecureInput(("0$" + kPassword).c_str()), 0);

  EXPECT_EQ(certificate->verifyPassword("wrong password"), wrongCode);
  EXPECT_EQ(getErrorState()->lastMessage, "KIX Error");
  // One line only: the three successful checks before it must not log this error.
  EXPECT_EQ(machine.countLines("[" + std::to_string(wrongCode) + "][PKCS8 DecodeEncPrivKeyInfo error]"), 1);

  EXPECT_EQ(certificate->verifyPassword(""), 450001);
  EXPECT_EQ(certificate->verifyPassword(nullptr), 450001);
  // A text whose prefix is not accepted gives -1, which keeps it apart from both a wrong password
  // and an empty one.
  EXPECT_EQ(certificate->verifyPasswordWithSecureInput("4$x"), -1);
  EXPECT_EQ(certificate->verifyPasswordWithSecureInput(""), 450001);  // decodes to the empty password
  EXPECT_EQ(signKeyOf(*certificate), set.signKey) << "checks never change the key";
}

TEST(CertificateObject, ChangePasswordReencryptsBothKeys) {
  const CertificateSet set = omk::test::npkiSet();
  auto certificate = load(set);
  const std::string newPassword = "new pass 9#";
  ASSERT_EQ(certificate->changePasswordWithSecureInput(omk::test::makeKeypadText(kPassword).text().c_str(),
                                                       omk::test::makeKeypadText(newPassword).text().c_str()),
            0);
  // Each key must open with the new password and no longer with the old one; the second check
  // catches a key that was left as it was.
  for (const Bytes &key : {signKeyOf(*certificate), kmKeyOf(*certificate)}) {
    EXPECT_EQ(openKey(key, newPassword), 0);
    EXPECT_NE(openKey(key, kPassword), 0);
  }
  EXPECT_EQ(certificate->verifyPassword(newPassword.c_str()), 0);

  // With no key-management key there is nothing to re-encrypt in that slot: the change still
  // succeeds and the slot stays empty.
  const CertificateSet single = omk::test::npkiSet(kPassword, false);
  auto signOnly = load(single);
  EXPECT_EQ(signOnly->changePassword(kPassword.c_str(), newPassword.c_str()), 0);
  EXPECT_EQ(openKey(signKeyOf(*signOnly), newPassword), 0);
  EXPECT_TRUE(kmKeyOf(*signOnly).empty());
}

// A key-management key under another password: the signing key has already changed when the
// second key fails, and keeps its new password.
TEST(CertificateObject, ChangePasswordStopsAtTheFirstKeyThatDoesNotOpen) {
  omk::test::LoggedMachine machine(1);
  CertificateSet set = omk::test::npkiSet();
  // Only the key-management key moves to the other password, so the old password given below opens
  // the first key and fails on the second.
  set.kmKey = omk::test::reencryptKey(set.kmKey, kPassword, "other password");
  auto certificate = load(set);
  const int code = certificate->changePassword(kPassword.c_str(), "new password");
  // The returned code is the one the toolkit gives for the key that did not open.
  EXPECT_EQ(code, openKey(set.kmKey, kPassword));
  EXPECT_NE(code, 0);
  // The two keys now have different passwords: the change is not undone for the signing key, so a
  // caller that sees an error cannot assume the object is as before.
  EXPECT_EQ(openKey(signKeyOf(*certificate), "new password"), 0);
  EXPECT_EQ(kmKeyOf(*certificate), set.kmKey);
  EXPECT_EQ(machine.countLines("[" + std::to_string(code) + "][Error to PKCS8 changePassword]"), 1);

  // Here the old password already fails on the signing key, the first one tried, so no key has
  // been replaced.
  auto wrong = load(omk::test::npkiSet());
  const Bytes before = signKeyOf(*wrong);
  EXPECT_EQ(wrong->changePassword("not it", "new password"), openKey(before, "not it"));
  EXPECT_EQ(signKeyOf(*wrong), before) << "a wrong old password changes nothing";
}

// A key under the empty password could never be opened again: verifyPassword refuses to try it.
TEST(CertificateObject, ChangePasswordRefusesAnEmptyNewPassword) {
  const CertificateSet set = omk::test::npkiSet();
  auto certificate = load(set);
  // The same code verifyPassword gives for an empty password.
  EXPECT_EQ(certificate->changePassword(kPassword.c_str(), ""), 450001);
  EXPECT_EQ(getErrorState()->lastCode, 450001);
  // The old password is right here, so the refusal comes from the empty new one alone.
  EXPECT_EQ(certificate->changePasswordWithSecureInput(omk::test::makeKeypadText(kPassword).text().c_str(), ""),
            450001);
  // Both keys are compared byte for byte: the refusal has to come before the first key is
  // re-encrypted, or the signing key would already be lost.
  EXPECT_EQ(signKeyOf(*certificate), set.signKey);
  EXPECT_EQ(kmKeyOf(*certificate), set.kmKey);
  EXPECT_EQ(certificate->verifyPassword(kPassword.c_str()), 0);
}

}  // namespace
