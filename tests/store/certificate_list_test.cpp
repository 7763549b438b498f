#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificate.h"
#include "machine_profile.h"
#include "store_fixture.h"

namespace fs = std::filesystem;
using omk::test::Bytes;
using omk::test::bytesOf;
using omk::test::CertificateSet;
using omk::test::handOut;

namespace {

const std::string kProgramFiles = "C:\\Program Files";
const std::string kUserBase = "C:\\Users\\kim\\AppData\\LocalLow";

OMKCertificateDB::CertificateList listOf(int media) {
  OMKCertificateDB::CertificateList list;
  EXPECT_EQ(OMKCertificateDB::getInstance()->getCertificateList(media, list), 0);
  return list;
}

std::vector<Bytes> signingCertificates(const OMKCertificateDB::CertificateList &list) {
  std::vector<Bytes> out;
  for (const auto &listed : list) out.push_back(bytesOf(handOut(listed)));
  return out;
}

bool containsRun(const std::vector<int> &codes, const std::vector<int> &run) {
  return std::search(codes.begin(), codes.end(), run.begin(), run.end()) != codes.end();
}

// The six authority folders, split over the program-files base and the user base: each base is
// read in the authority order, the program-files base first.
TEST(CertificateList, LocalDiskReadsBothBasesInAuthorityOrder) {
  omk::test::MachineProfile machine;
  const auto ncaSign = omk::test::npkiSet("NCASign");
  const auto yessign = omk::test::npkiSet("yessign");
  const auto kica = omk::test::npkiSet("KICA");
  const auto tradeSign = omk::test::npkiSet("TradeSign");
  const auto crossCert = omk::test::npkiSet("CrossCert");
  const auto signKorea = omk::test::npkiSet("SignKorea", "김철수", "", false);
  for (const auto *set : {&ncaSign, &yessign, &kica}) omk::test::writeSet(*set, kProgramFiles);
  for (const auto *set : {&tradeSign, &crossCert, &signKorea}) omk::test::writeSet(*set, kUserBase);

  EXPECT_EQ(signingCertificates(listOf(0)),
            (std::vector<Bytes>{yessign.signCertificate, kica.signCertificate, ncaSign.signCertificate,
                                crossCert.signCertificate, signKorea.signCertificate, tradeSign.signCertificate}));
  // Any code from -99 to 99 is the local disk.
  EXPECT_EQ(listOf(-42).size(), 6u);
  const auto list = listOf(99);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(bytesOf(handOut(list[4]), &OMKICertificate::getKMCertificateDER), Bytes())
      << "a set without a key-management pair";
}

// Before Vista both bases are the program-files base: every certificate is read twice and listed
// once.
TEST(CertificateList, XpReadsTheProgramFilesBaseTwiceAndListsOnce) {
  omk::test::MachineProfile machine;
  machine.version("5.1");
  std::vector<omk::test::CertificateSet> sets;
  for (const char *authority : {"yessign", "CrossCert", "SignKorea", "KICA", "TradeSign", "NCASign"}) {
    sets.push_back(omk::test::npkiSet(authority));
    omk::test::writeSet(sets.back(), kProgramFiles);
  }
  EXPECT_EQ(listOf(0).size(), 12u);
  const auto entries = omk::test::entriesOf(omk::test::certificateList(0));
  ASSERT_EQ(entries.size(), 6u);
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].size(), 7u);
    EXPECT_EQ(entries[i][2], sets[i].subject);
  }
}

TEST(CertificateList, RemovableDriveWithBrokenFolders) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const std::string e = machine.hostFolder('E');
  // A folder spelled "User" is found through the candidate USER.
  fs::create_directories(e + "/NPKI/yessign/User");
  const auto good = omk::test::npkiSet("yessign");
  const std::string goodFolder = omk::test::writeSet(good, "E:\\");
  ASSERT_TRUE(fs::exists(omk::test::hostOf(goodFolder + "\\signCert.der")));
  ASSERT_NE(omk::test::hostOf(goodFolder).find("/User/"), std::string::npos);

  const auto noCertificate = omk::test::npkiSet("KICA", "이영희");
  fs::remove(omk::test::hostOf(omk::test::writeSet(noCertificate, "E:\\") + "\\signCert.der"));
  const auto noKey = omk::test::npkiSet("CrossCert", "박민수");
  fs::remove(omk::test::hostOf(omk::test::writeSet(noKey, "E:\\") + "\\signPri.key"));
  // Folders that hold only folders are not certificate folders.
  fs::create_directories(e + "/NPKI/SignKorea/USER/cn=empty/inner");

  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  ASSERT_EQ(store->mediaTable().at(101), "E:\\");
  const size_t mark = omk::test::codeMark();
  EXPECT_EQ(signingCertificates(listOf(101)), std::vector<Bytes>{good.signCertificate});
  const auto codes = omk::test::codesSince(mark);
  EXPECT_TRUE(containsRun(codes, {450813, 450805})) << "CrossCert is read before KICA";
  EXPECT_TRUE(containsRun(codes, {450812, 450805}));
  EXPECT_LT(std::find(codes.begin(), codes.end(), 450813), std::find(codes.begin(), codes.end(), 450812));
  // No GPKI tree on the stick: the last code says so.
  EXPECT_EQ(codes.back(), 450809);

  EXPECT_TRUE(listOf(0).empty()) << "the stick is not the local disk";
}

TEST(CertificateList, GpkiClassFoldersAfterNpki) {
  omk::test::MachineProfile machine;
  const auto npki = omk::test::npkiSet("yessign");
  omk::test::writeSet(npki, kUserBase);
  const auto class1 = omk::test::gpkiSet("홍길동", "1.2.410.100001.2.1.1");
  const auto class2 = omk::test::gpkiSet("abc", "1.2.410.100001.2.2.1");
  const std::string folder1 = omk::test::writeSet(class1, "C:");
  const std::string folder2 = omk::test::writeSet(class2, "C:");
  EXPECT_EQ(folder1, "C:\\GPKI\\Certificate\\Class1");
  EXPECT_EQ(folder2, "C:\\GPKI\\Certificate\\Class2");
  // The Class2 set with ".der" certificates.
  const std::string host2 = omk::test::hostOf(folder2) + "/" + class2.commonName;
  fs::rename(host2 + "_sig.cer", host2 + "_sig.der");
  fs::rename(host2 + "_env.cer", host2 + "_env.der");
  // A stem with a dot is skipped.
  const std::string dotted = omk::test::hostOf(folder1) + "/x.y";
  for (const char *suffix : {"_sig.cer", "_sig.key", "_env.cer", "_env.key"}) {
    fs::copy_file(omk::test::hostOf(folder1) + "/" + class1.commonName + suffix, dotted + suffix);
  }

  const auto list = listOf(0);
  EXPECT_EQ(signingCertificates(list),
            (std::vector<Bytes>{npki.signCertificate, class1.signCertificate, class2.signCertificate}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(bytesOf(handOut(list[2]), &OMKICertificate::getKMCertificateDER), class2.kmCertificate)
      << "the .der pair gives both certificates";
}

TEST(CertificateList, CodesWithoutAMedium) {
  omk::test::MachineProfile machine;
  omk::test::writeSet(omk::test::npkiSet("yessign"), kProgramFiles);
  omk::test::writeSet(omk::test::npkiSet("yessign"), "C:\\");  // C:\NPKI: no base names it
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  ASSERT_TRUE(store->mediaTable().empty());
  for (const int media : {101, 150, 199}) {
    SCOPED_TRACE(media);
    const size_t mark = omk::test::codeMark();
    EXPECT_TRUE(listOf(media).empty());
    const auto codes = omk::test::codesSince(mark);
    EXPECT_TRUE(containsRun(codes, {450802, 450802})) << "the base, then the list";
  }
  for (const int media : {-100, 200, 250, 100000}) {
    SCOPED_TRACE(media);
    EXPECT_TRUE(listOf(media).empty());
  }
  EXPECT_EQ(listOf(0).size(), 1u);
}

TEST(CertificateList, LookupByIssuerAndSerialPrefix) {
  omk::test::MachineProfile machine;
  const auto first = omk::test::npkiSet("yessign");
  const auto second = omk::test::npkiSet("KICA");
  omk::test::writeSet(first, kUserBase);
  omk::test::writeSet(second, kUserBase);
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  OMKICertificate *found = nullptr;
  EXPECT_EQ(store->getCertificate("", "", &found), 0);
  EXPECT_EQ(found, nullptr) << "nothing listed yet";

  const auto list = listOf(0);
  ASSERT_EQ(list.size(), 2u);
  const std::string issuerText = list[1].issuer;
  const std::string serialText = list[1].serial;
  ASSERT_FALSE(issuerText.empty());
  ASSERT_FALSE(serialText.empty());

  const struct {
    std::string issuer, serial;
    const CertificateSet *expected;
  } cases[] = {
      {issuerText, serialText, &second},
      {issuerText.substr(0, issuerText.find(',')), serialText.substr(0, 4), &second},  // prefixes
      {"", "", &first},  // empty texts match the first
      {issuerText, serialText + "0", nullptr},
      {"cn=Other", serialText, nullptr},
  };
  // One listed set is handed out as one object, however it is asked for.
  std::map<const CertificateSet *, OMKICertificate *> handedOut;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.issuer + " / " + c.serial);
    OMKICertificate *out = nullptr;
    EXPECT_EQ(store->getCertificate(c.issuer.c_str(), c.serial.c_str(), &out), 0);
    if (c.expected == nullptr) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(bytesOf(out), c.expected->signCertificate);
    EXPECT_EQ(bytesOf(out, &OMKICertificate::getKeyDER), c.expected->signKey);
    EXPECT_EQ(bytesOf(out, &OMKICertificate::getKMKeyDER), c.expected->kmKey);
    const auto [known, added] = handedOut.emplace(c.expected, out);
    EXPECT_TRUE(added || known->second == out);
  }
  OMKICertificate *out = nullptr;
  EXPECT_EQ(store->getCertificate(nullptr, "", &out), 450001);
  EXPECT_EQ(store->getCertificate("", nullptr, &out), 450001);

  // A certificate handed out outlives later listings of other media.
  ASSERT_EQ(store->getCertificate(issuerText.c_str(), serialText.c_str(), &out), 0);
  EXPECT_TRUE(listOf(150).empty());
  char *again = nullptr;
  ASSERT_EQ(out->getSerialAsString(&again, OMK_SIGN), 0);
  EXPECT_EQ(std::string(again), serialText);
  std::free(again);
}

// Sets a hostile or broken medium holds are left out of the list, each with its reason recorded:
// a 1 GiB signing certificate (sparse, so the test writes nothing) is refused before it is read,
// and a signing certificate that does not parse would otherwise list as a row without issuer or
// serial, which empty look-up texts match.
TEST(CertificateList, OversizedAndUnparsableSetsAreLeftOut) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const auto good = omk::test::npkiSet("yessign");
  omk::test::writeSet(good, "E:\\");
  const auto huge = omk::test::npkiSet("CrossCert", "박민수");
  fs::resize_file(omk::test::hostOf(omk::test::writeSet(huge, "E:\\") + "\\signCert.der"), 1ull << 30);
  const auto broken = omk::test::npkiSet("KICA", "이영희");
  const std::string brokenPath = omk::test::writeSet(broken, "E:\\") + "\\signCert.der";
  const std::string brokenCertificate = omk::test::hostOf(brokenPath);
  fs::resize_file(brokenCertificate, 100);

  const size_t mark = omk::test::codeMark();
  EXPECT_EQ(signingCertificates(listOf(101)), std::vector<Bytes>{good.signCertificate});
  const auto codes = omk::test::codesSince(mark);
  EXPECT_TRUE(containsRun(codes, {VLT_ERR_IO_TOO_LONG, 450811, 450805}));
  EXPECT_TRUE(containsRun(codes, {450814, 450805}));
  const auto entries = omk::test::entriesOf(omk::test::certificateList(101));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0][2], good.subject);

  // The limit itself: a file of exactly 64 KiB is read (and fails as a certificate), one byte more
  // is refused unread.
  fs::resize_file(brokenCertificate, OMKCertificateDB::kMaxFileBytes);
  VLT_BIN *bin = VLT_BIN_New();
  EXPECT_EQ(OMKCertificateDB::getInstance()->readFile(bin, brokenPath), 0);
  EXPECT_EQ(bin->length, OMKCertificateDB::kMaxFileBytes);
  fs::resize_file(brokenCertificate, OMKCertificateDB::kMaxFileBytes + 1);
  EXPECT_EQ(OMKCertificateDB::getInstance()->readFile(bin, brokenPath), VLT_ERR_IO_TOO_LONG);
  VLT_BIN_Free(bin);
}

// A key file that links off the medium (to another user's key, a system file) is not read as the
// set's key: the set is left out as one without a key. A link that stays on the medium is read.
TEST(CertificateList, KeyLinkedOffTheMediumIsNotRead) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const std::string e = machine.hostFolder('E');
  const auto linkedOff = omk::test::npkiSet("yessign");
  const std::string offFolder = omk::test::hostOf(omk::test::writeSet(linkedOff, "E:\\"));
  const std::string elsewhere = machine.makeFolder("elsewhere");
  fs::rename(offFolder + "/signPri.key", elsewhere + "/signPri.key");
  fs::create_symlink(elsewhere + "/signPri.key", offFolder + "/signPri.key");
  const auto linkedOn = omk::test::npkiSet("KICA", "이영희");
  const std::string onFolder = omk::test::hostOf(omk::test::writeSet(linkedOn, "E:\\"));
  fs::rename(onFolder + "/signPri.key", e + "/kept.key");
  fs::create_symlink("../../../../kept.key", onFolder + "/signPri.key");

  const size_t mark = omk::test::codeMark();
  EXPECT_EQ(signingCertificates(listOf(101)), std::vector<Bytes>{linkedOn.signCertificate});
  EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450813, 450805}));
}

// A listed set is read again when it is handed out: files removed since the listing or holding
// another certificate since hand out nothing, with the reason recorded, never the wrong set.
TEST(CertificateList, HandOutReadsTheListedFilesAgain) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const auto kept = omk::test::npkiSet("yessign");
  const auto removed = omk::test::npkiSet("KICA", "이영희");
  const auto replaced = omk::test::npkiSet("CrossCert", "박민수");
  const auto other = omk::test::npkiSet("CrossCert", "김철수");
  omk::test::writeSet(kept, "E:\\");
  const std::string removedFolder = omk::test::hostOf(omk::test::writeSet(removed, "E:\\"));
  const std::string replacedFolder = omk::test::hostOf(omk::test::writeSet(replaced, "E:\\"));
  const auto list = listOf(101);
  ASSERT_EQ(list.size(), 3u);

  fs::remove(removedFolder + "/signCert.der");
  fs::copy_file(omk::test::hostOf(omk::test::writeSet(other, "C:\\")) + "/signCert.der", replacedFolder + "/signCert.der",
                fs::copy_options::overwrite_existing);
  const struct {
    const CertificateSet *set;
    std::vector<int> codes;  // recorded by the hand-out
  } cases[] = {
      {&kept, {}},
      {&removed, {450812, 450805}},
      {&replaced, {450805}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.set->subject);
    const auto listed = std::find_if(list.begin(), list.end(), [&](const auto &l) { return l.subject == c.set->subject; });
    ASSERT_NE(listed, list.end());
    const size_t mark = omk::test::codeMark();
    OMKICertificate *out = handOut(*listed);
    EXPECT_EQ(omk::test::codesSince(mark), c.codes);
    if (!c.codes.empty()) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    EXPECT_EQ(bytesOf(out), c.set->signCertificate);
    EXPECT_EQ(bytesOf(out, &OMKICertificate::getKMCertificateDER), c.set->kmCertificate);
  }
}

}  // namespace
