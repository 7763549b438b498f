// The certificate service's methods for sets in folders: finding and reading a folder's set, and
// writing changed keys back over the files a set was read from, every key or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "machine_profile.h"
#include "store_fixture.h"

namespace fs = std::filesystem;
using omk::test::Bytes;
using omk::test::bytesOf;

namespace {

constexpr const char *kPassword = "a1234567!";  // the fixture's

// Returns the folder it was given, so that a set can be written right inside a table of cases. The
// check is an EXPECT because ASSERT needs a void function.
std::string plainFolder(const omk::test::CertificateSet &set, const std::string &folder) {
  std::string error;
  EXPECT_TRUE(omk::fixture::writePlain(set, folder, &error)) << error;
  return folder;
}

TEST(ServiceFolders, ReadCertificateFolderTakesTheFoldersOneSet) {
  omk::test::MachineProfile machine;
  const auto npki = omk::test::npkiSet("yessign");
  const auto gpki = omk::test::gpkiSet("김철수", "1.2.410.100001.2.1");
  const auto other = omk::test::gpkiSet("이영희", "1.2.410.100001.2.1");
  const std::string home = machine.home();

  const std::string withoutKmKey = plainFolder(npki, home + "/no-km-key");
  // Only the key is removed; kmCert.der stays. The set must still be read, but without a KM key.
  fs::remove(withoutKmKey + "/kmPri.key");
  const std::string twoSets = plainFolder(gpki, home + "/two");
  // Both sets share the folder now, and the service is expected to refuse it instead of picking
  // one.
  plainFolder(other, twoSets);
  const std::string certificateOnly = home + "/certificate-only";
  ASSERT_TRUE(omk::fixture::writeFile(certificateOnly + "/signCert.der", npki.signCertificate));
  // The failure codes separate the situations: 450812 for a folder without a set, 450813 for a
  // certificate without its signing key, and 450903 for a folder that does not exist. The km flag
  // tells whether a KM key is expected in the result.
  const struct {
    const char *label;
    std::string folder;
    int status;
    bool km;
  } cases[] = {
      {"NPKI names", plainFolder(npki, home + "/npki"), 0, true},
      {"a KM certificate without its key", withoutKmKey, 0, false},
      {"one GPKI set", plainFolder(gpki, home + "/gpki"), 0, true},
      {"two GPKI sets", twoSets, 450001, false},
      {"no set", machine.makeFolder("empty"), 450812, false},
      {"no signing key", certificateOnly, 450813, false},
      {"no folder", home + "/missing", 450903, false},
  };
  OMKICertificateService service;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    OMKICertificate *read = nullptr;
    EXPECT_EQ(service.readCertificateFolder(c.folder.c_str(), &read), c.status);
    // The caller owns the certificate it receives. It is wrapped before the checks that may leave
    // the loop early or end the test.
    std::unique_ptr<OMKICertificate> owned(read);
    if (c.status != 0) {
      EXPECT_EQ(read, nullptr);
      continue;
    }
    ASSERT_NE(read, nullptr);
    // Opening the key with the fixture's password shows that the signing key itself was read, not
    // just the certificate.
    EXPECT_EQ(read->verifyPassword(kPassword), 0);
    EXPECT_EQ(bytesOf(read, &OMKICertificate::getKMKeyDER).empty(), !c.km);
  }
  // Null arguments are answered with a code and not dereferenced.
  EXPECT_EQ(service.readCertificateFolder(nullptr, nullptr), 450001);
}

TEST(ServiceFolders, WriteCertificateKeysReplacesEveryKeyOrNone) {
  omk::test::MachineProfile machine;
  const auto set = omk::test::npkiSet("KICA");
  const std::string folder = plainFolder(set, machine.home() + "/set");
  const std::string elsewhere = plainFolder(omk::test::npkiSet("CrossCert"), machine.home() + "/elsewhere");
  OMKICertificateService service;
  OMKICertificate *read = nullptr;
  ASSERT_EQ(service.readCertificateFolder(folder.c_str(), &read), 0);
  std::unique_ptr<OMKICertificate> certificate(read);
  // The new password makes the keys in memory differ from those in the folder, which gives the
  // writes below something to replace.
  ASSERT_EQ(certificate->changePassword(kPassword, "new pass2@"), 0);

  // Another certificate's folder: its keys would lock its holder out.
  const omk::test::Tree otherBefore = omk::test::snapshot(elsewhere);
  EXPECT_EQ(service.writeCertificateKeys(certificate.get(), elsewhere.c_str()), 450502);
  EXPECT_EQ(omk::test::snapshot(elsewhere), otherBefore);

  // The KM key cannot be written beside its file: neither key changes, nothing is left behind.
  const omk::test::Tree before = omk::test::snapshot(folder);
  // A directory takes the name under which the new KM key would first be written, so that file
  // cannot be opened. The signing key has no such obstacle, which makes this a test of undoing or
  // holding back the key that could be written.
  fs::create_directories(folder + "/kmPri.key.new");
  EXPECT_EQ(service.writeCertificateKeys(certificate.get(), folder.c_str()), 450821);
  // The obstacle goes before the comparison, because the earlier snapshot was taken without it.
  fs::remove(folder + "/kmPri.key.new");
  EXPECT_EQ(omk::test::snapshot(folder), before);

  EXPECT_EQ(service.writeCertificateKeys(certificate.get(), folder.c_str()), 0);
  const omk::test::Tree after = omk::test::snapshot(folder);
  // The four files are the two certificates and their two keys; a leftover ".new" file would raise
  // the count.
  EXPECT_EQ(after.size(), 4u) << "no key left beside its file";
  EXPECT_EQ(after.at("signPri.key"), bytesOf(certificate.get(), &OMKICertificate::getKeyDER));
  EXPECT_EQ(after.at("kmPri.key"), bytesOf(certificate.get(), &OMKICertificate::getKMKeyDER));
  EXPECT_EQ(after.at("signCert.der"), set.signCertificate);
}

// Without a folder the keys go back to the files the listing read the store's certificate from; a
// certificate the listing did not read has no such files.
TEST(ServiceFolders, WriteCertificateKeysOfAStoreCertificate) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const auto set = omk::test::npkiSet("SignKorea");
  const std::string folder = omk::test::hostOf(omk::test::writeSet(set, "E:\\"));
  const auto entries = omk::test::entriesOf(omk::test::certificateList(101));
  ASSERT_EQ(entries.size(), 1u);
  OMKICertificateService service;
  OMKICertificate *listed = nullptr;
  // Fields 5 and 6 of a list entry are the issuer and serial by which the store finds the
  // certificate on medium 101, which is drive E.
  ASSERT_EQ(service.getCertificate(101, entries[0][5].c_str(), entries[0][6].c_str(), &listed), 0);
  ASSERT_EQ(listed->changePassword(kPassword, "new pass2@"), 0);
  EXPECT_EQ(service.writeCertificateKeys(listed, nullptr), 0);
  EXPECT_EQ(omk::test::readHostFile(folder + "/signPri.key"), bytesOf(listed, &OMKICertificate::getKeyDER));
  EXPECT_EQ(omk::test::readHostFile(folder + "/kmPri.key"), bytesOf(listed, &OMKICertificate::getKMKeyDER));

  // This object is loaded from the same set but did not come from the listing. Equal contents are
  // not enough: without known source files the call is refused with the code also used for another
  // certificate's folder.
  const auto loose = omk::test::loadSet(set);
  EXPECT_EQ(service.writeCertificateKeys(loose.get(), nullptr), 450502);
}

}  // namespace
