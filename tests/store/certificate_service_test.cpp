/*
 * Runs the certificate service against generated certificate sets written into a machine profile
 * that maps Windows paths to host folders. The sets go below the user's LocalLow folder on C:,
 * which medium 0 lists, while removable drive E: answers as medium 101. A listing has to come
 * before a lookup by issuer and serial, because the lookup searches whatever the last listing
 * found. Expected serials and expiry times are worked out here, apart from the service, with
 * OpenSSL and the C library. The later tests take a certificate through hex texts and back to
 * disk, and follow a failing save into the error record.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "OMKCertificateDB.h"
#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "OMKICoreError.h"
#include "OMKPolicyTable.h"
#include "VortaAcIO.h"
#include "hex_bytes.h"
#include "omk/vlt_bin.h"
#include "machine_profile.h"
#include "store_fixture.h"

namespace fs = std::filesystem;
using omk::test::Bytes;
using omk::test::CertificateSet;

namespace {

const std::string kUserBase = "C:\\Users\\kim\\AppData\\LocalLow";

// Serial and expiry as OpenSSL reads them from the DER: lower-case hex, and local time.
std::string serialOf(const Bytes &der) {
  // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a local copy.
  const unsigned char *p = der.data();
  X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // The serial number is borrowed from the X509, so x may be freed only after this conversion; bn
  // is a separate object with its own free.
  BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
  char *hex = BN_bn2hex(bn);
  std::string text = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  X509_free(x);
  // BN_bn2hex writes upper-case digits. The cast to unsigned char keeps tolower's argument in its
  // valid range.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string localTimeText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Local noon of a date, as seconds since 1970.
int64_t localNoon(int year, int month, int day) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative value lets mktime decide whether daylight saving applies on that date, so the
  // result is noon on the local clock in summer too.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

OMKDate fixedToday() { return {2010, 3, 1}; }

// Four certificates whose validity ends around a fixed today, in four authority folders (listed
// in that order), one of them also copied into a second folder.
TEST(CertificateService, ListStringAsThePageReadsIt) {
  omk::test::MachineProfile machine;
  // An ASSERT inside the helper would only return from the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(omk::test::installTables(machine));
  const struct {
    const char *authority;
    const char *policy;
    int day[3];
    // Follows from the end date and a today of 2010-03-01: 31 March is 30 days ahead and gives
    // "1", 1 April is 31 days ahead and gives "0", 28 February is past and gives "2". The last day
    // itself, 1 March, still counts as "1".
    const char *status;
    const char *policyName;
    const char *issuerName;
  } rows[] = {
      {"yessign", "1.2.410.200005.1.1.1", {2010, 3, 31}, "1", "개인 범용", "금융결제원"},
      {"CrossCert", "1.2.410.200004.5.4.1.1", {2010, 4, 1}, "0", "범용 개인", "한국전자인증"},
      {"SignKorea", "1.2.3.4", {2010, 2, 28}, "2", "", "코스콤"},
      {"KICA", "1.2.410.200004.5.2.1.2", {2010, 3, 1}, "1", "범용 개인", "한국정보인증"},
  };
  std::vector<std::vector<std::string>> expected;
  for (const auto &row : rows) {
    omk::fixture::UserOptions options;
    options.authority = row.authority;
    options.policy = row.policy;
    const int64_t end = localNoon(row.day[0], row.day[1], row.day[2]);
    options.validity = {end - 365 * 86400, end};
    const CertificateSet set = omk::test::generator().npkiUser(options);
    omk::test::writeSet(set, kUserBase);
    // Field order of one list entry. The other tests rely on it: index 5 is the issuer and index 6
    // the serial that a lookup takes.
    expected.push_back({row.status, row.policyName, set.subject, row.issuerName, localTimeText(end),
                        std::string("cn=") + row.authority + "CA Class 2,ou=AccreditedCA,o=" + row.authority + ",c=kr",
                        serialOf(set.signCertificate)});
    // Only the first set is copied. The database then holds five certificates while the list
    // string must still show four entries.
    if (expected.size() == 1) {
      const std::string copy = omk::test::hostOf(kUserBase + "\\NPKI\\yessign\\USER\\a copy");
      fs::create_directories(copy);
      fs::copy(omk::test::hostOf(omk::fixture::installFolder(set, kUserBase)), copy);
    }
  }

  // The replaced today is needed only while the list is built, so it is taken back before the
  // checks.
  OMKPolicyTable::setTodayFunction(fixedToday);
  const std::string list = omk::test::certificateList(0);
  OMKPolicyTable::setTodayFunction(nullptr);
  EXPECT_EQ(OMKCertificateDB::getInstance()->certificates().size(), 5u) << "the copy is read";
  EXPECT_EQ(omk::test::entriesOf(list), expected) << list;
}

// The page's calling order: list, then pick a line's issuer and serial.
TEST(CertificateService, LookupFollowsTheLastListing) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const CertificateSet set = omk::test::npkiSet("yessign");
  omk::test::writeSet(set, kUserBase);
  OMKICertificateService service;

  OMKICertificate *found = nullptr;
  EXPECT_EQ(service.getCertificate(0, "", "", &found), 450502) << "before any listing";
  EXPECT_EQ(found, nullptr);

  const auto entries = omk::test::entriesOf(omk::test::certificateList(0));
  ASSERT_EQ(entries.size(), 1u);
  // The texts come straight from the listed entry, so this also proves that the list's issuer and
  // serial work as lookup keys unchanged.
  ASSERT_EQ(service.getCertificate(0, entries[0][5].c_str(), entries[0][6].c_str(), &found), 0);
  ASSERT_NE(found, nullptr);
  unsigned char *der = nullptr;
  unsigned int length = 0;
  found->getCertificateDER(&der, &length);
  EXPECT_EQ(Bytes(der, der + length), set.signCertificate);

  // The stick holds nothing: its list string is not written, and the lookup fails.
  char *list = nullptr;
  // Listing another medium replaces the earlier result: the issuer and serial that were found a
  // moment ago now give 450502, although the files on C: are untouched.
  EXPECT_EQ(service.getCertificateList(101, &list), 0);
  EXPECT_EQ(list, nullptr);
  OMKICertificate *again = nullptr;
  EXPECT_EQ(service.getCertificate(0, entries[0][5].c_str(), entries[0][6].c_str(), &again), 450502);
  EXPECT_EQ(again, nullptr);
  // The certificate handed out earlier is still whole.
  char *serial = nullptr;
  ASSERT_EQ(found->getSerialAsString(&serial, OMK_SIGN), 0);
  EXPECT_EQ(serial, entries[0][6]);
  std::free(serial);

  char *media = nullptr;
  EXPECT_EQ(service.getMediaList(1, &media), 0);
  // One line for the one removable drive: its medium number, a tab, and nothing before the line
  // end.
  EXPECT_STREQ(media, "101\t\n");
  std::free(media);
}

// What an elevated save does: the four parts travel as hex texts, are rebuilt in another process
// and saved into another medium.
TEST(CertificateService, HexTextsRebuildTheSameFiles) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKICertificateService service;
  for (const bool km : {true, false}) {
    SCOPED_TRACE(km ? "with the key-management pair" : "signing pair only");
    const CertificateSet set = omk::test::npkiSet("TradeSign", km ? "홍길동" : "김영수", "", km);
    const std::string source = omk::test::hostOf(omk::test::writeSet(set, kUserBase));
    // The lookup below searches this listing, so it has to be repeated after each new set is
    // written.
    const auto entries = omk::test::entriesOf(omk::test::certificateList(0));
    OMKICertificate *listed = nullptr;
    ASSERT_EQ(service.getCertificate(0, "cn=TradeSignCA", serialOf(set.signCertificate).c_str(), &listed), 0);

    omk::VltText hex[4];
    ASSERT_EQ(service.getCertificateHexString(listed, hex[0].out(), hex[1].out(), hex[2].out(), hex[3].out()), 0);
    const Bytes *parts[] = {&set.signCertificate, &set.signKey, &set.kmCertificate, &set.kmKey};
    // The order is signing certificate, signing key, key-management certificate, key-management
    // key, for the output texts as well as for the rebuilding call.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(hex[i].view(), omk::test::hex(*parts[i])) << i;

    // The signing key goes back in lower case whatever case the service wrote, so the decoder has
    // to accept lower-case digits.
    std::string lower(hex[1].view());
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    OMKICertificate *rebuilt = nullptr;
    ASSERT_EQ(service.getCertificate(hex[0].get(), lower.c_str(), hex[2].get(), hex[3].get(), &rebuilt), 0);
    // The certificate rebuilt from hex belongs to the caller, unlike the one looked up in a
    // listing, which is not deleted here.
    const std::unique_ptr<OMKICertificate> owned(rebuilt);
    ASSERT_EQ(service.saveCertificate(101, rebuilt), 0);
    const std::string target = omk::test::hostOf("E:\\NPKI\\TradeSign\\USER\\" + set.subject);
    EXPECT_EQ(omk::test::snapshot(target), omk::test::snapshot(source));
    EXPECT_EQ(omk::test::snapshot(target).size(), km ? 4u : 2u);
  }

  OMKICertificate *none = nullptr;
  // The X is not a hex digit. The failure comes back as a code below 449900, outside the range of
  // the service's own codes such as 450502.
  EXPECT_LT(service.getCertificate("30X1", "", "", "", &none), 449900) << "a toolkit code";
  EXPECT_EQ(none, nullptr);
  char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  EXPECT_EQ(service.getCertificateHexString(nullptr, &a, &b, &c, &d), 450001);
}

// A save that fails to write leaves the whole chain in the error record, innermost first.
TEST(CertificateService, FailedSaveLeavesTheErrorChain) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const CertificateSet set = omk::test::npkiSet("yessign");
  // A folder where the signing certificate's file must go.
  fs::create_directories(omk::test::hostOf(omk::fixture::installFolder(set, "E:\\") + "\\signCert.der"));
  OMKICertificateService service;
  OMKICoreError errors;
  errors.resetError();
  const auto certificate = omk::test::loadSet(set);
  EXPECT_EQ(service.saveCertificate(101, certificate.get()), 450504);

  char *codes = nullptr;
  char *messages = nullptr;
  errors.getDetailErrorCode(&codes);
  errors.getDetailErrorMessage(&messages);
  const std::string codeText = codes;
  const std::string messageText = messages;
  std::free(codes);
  std::free(messages);
  // Each layer adds its own code as the failure travels outwards, one per line; the last, 450504,
  // is also what saveCertificate returned.
  const std::string chain = std::to_string(VLT_ERR_IO_OPEN) + "\n450821\n450820\n450504\n";
  // Without this check a shorter text would make the subtraction wrap around and substr throw.
  // Only the tail is compared, so anything recorded earlier does not matter.
  ASSERT_GE(codeText.size(), chain.size());
  EXPECT_EQ(codeText.substr(codeText.size() - chain.size()), chain);
  const std::string words = "KIX Error\nFail to save file\nFail to save certificate and key\nFail to save certificate\n";
  ASSERT_GE(messageText.size(), words.size());
  EXPECT_EQ(messageText.substr(messageText.size() - words.size()), words);
  // The failed certificate write must not leave a private key behind in the folder.
  EXPECT_FALSE(fs::exists(omk::test::hostOf(omk::fixture::installFolder(set, "E:\\") + "\\signPri.key")));
}

}  // namespace
