// The store on the drives Windows reports: the prefix's E: (removable), F: (CD-ROM), G: (network)
// and H: (fixed) that scripts/test-windows.sh prepares, and the user's profile for the local disk.
// Files are written and read through the platform layer only, so Korean folder names travel in the
// ANSI code page as the store spells them.
#include <gtest/gtest.h>
#include <share.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKFileSystem.h"
#include "OMKICertificate.h"
#include "host_shell.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "store_fixture.h"

namespace {

using omk::test::Bytes;
using omk::test::CertificateSet;
using omk::test::gpkiSet;
using omk::test::loadSet;
using omk::test::npkiSet;

// The same certificate with other key bytes, as after a password change.
CertificateSet withOtherKeys(CertificateSet set) {
  set.signKey.push_back(0x00);
  set.kmKey.push_back(0x00);
  return set;
}

Bytes readFile(const std::string &path) {
  Bytes bytes;
  platform::File file = platform::File::open(path, "rb");
  if (!file) return bytes;
  unsigned char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

// Every file and folder below a Windows folder: relative path -> bytes (folders end with "\").
using Tree = std::map<std::string, Bytes>;
void addTree(const std::string &folder, const std::string &relative, Tree &tree) {
  std::vector<std::string> names;
  platform::listDirectory(folder, names);
  for (const std::string &name : names) {
    const std::string path = folder + (folder.back() == '\\' ? "" : "\\") + name;
    platform::FileInfo info;
    if (platform::statFile(path, info) && info.kind == platform::kFileDirectory) {
      tree[relative + name + "\\"] = {};
      addTree(path, relative + name + "\\", tree);
    } else {
      tree[relative + name] = readFile(path);
    }
  }
}
Tree snapshot(const std::string &folder) {
  Tree tree;
  addTree(folder, "", tree);
  return tree;
}

// The media code the store gives a drive root now; 0 when it is not listed.
int mediaCode(const std::string &root) {
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  store->createMediaList();
  for (const auto &[code, listed] : store->mediaTable()) {
    if (listed == root) return code;
  }
  return 0;
}

std::vector<OMKListedCertificate> listOf(int media) {
  OMKCertificateDB::CertificateList list;
  EXPECT_EQ(OMKCertificateDB::getInstance()->getCertificateList(media, list), 0);
  return list;
}

std::vector<Bytes> signingCertificates(const std::vector<OMKListedCertificate> &list) {
  std::vector<Bytes> out;
  for (const auto &listed : list) out.push_back(readFile(listed.files[0]));
  return out;
}

bool listsCertificate(int media, const Bytes &certificate) {
  const std::vector<Bytes> listed = signingCertificates(listOf(media));
  return std::find(listed.begin(), listed.end(), certificate) != listed.end();
}

// The host folder behind a prepared drive.
std::string driveFolder(const char *folder) {
  const char *root = std::getenv("OMK_WINE_DRIVES");
  return std::string(root != nullptr ? root : "") + "/" + folder;
}

void host(const std::string &command) {
  const omk::test::HostShellResult result = omk::test::hostShell(command);
  ASSERT_EQ(result.status, 0) << command << ": " << result.output;
}

class WindowsMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("OMK_WINE_DRIVES"), nullptr) << "run through scripts/test-windows.sh";
    machine_.drive('E', "removable").drive('F', "cdrom").drive('G', "remote").drive('H', "fixed");
  }
  omk::test::MachineProfile machine_;
};

TEST_F(WindowsMedia, DrivesAreListedByTheirType) {
  const struct {
    const char *root;
    int type;
  } kDrives[] = {{"E:\\", platform::kDriveRemovable},
                 {"F:\\", platform::kDriveCdrom},
                 {"G:\\", platform::kDriveRemote},
                 {"H:\\", platform::kDriveFixed}};
  std::vector<std::string> roots;
  EXPECT_EQ(OMKFileSystem().getUSBList(roots), 0);
  for (const auto &d : kDrives) {
    SCOPED_TRACE(d.root);
    EXPECT_EQ(platform::driveType(d.root), d.type);
    EXPECT_NE(std::find(roots.begin(), roots.end(), d.root), roots.end());
  }
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
  // C: holds the system: it is the local disk (code 0), never a listed medium.
  EXPECT_EQ(platform::driveType("C:\\"), platform::kDriveFixed);
  EXPECT_EQ(std::find(roots.begin(), roots.end(), "C:\\"), roots.end());

  // The page's list: the roots, and codes from 101 in the same order.
  char *text = nullptr;
  ASSERT_EQ(OMKCertificateDB::getInstance()->getMediaList(0, &text), 0);
  std::string expected;
  for (const auto &root : roots) expected += root + "\t\n";
  EXPECT_EQ(text, expected);
  std::free(text);
  EXPECT_EQ(mediaCode("E:\\"), 101 + (std::find(roots.begin(), roots.end(), "E:\\") - roots.begin()));
}

TEST_F(WindowsMedia, NpkiAndGpkiSetsOfAStickAreListed) {
  const CertificateSet npki = npkiSet("yessign", "홍길동");
  const CertificateSet gpki = gpkiSet("공무원", "1.2.410.100001.2.1.1");
  const std::string npkiFolder = omk::test::writeSet(npki, "E:\\");
  const std::string gpkiFolder = omk::test::writeSet(gpki, "E:\\");
  // The subject folder went through the ANSI code page: the host sees the Unicode name.
  const omk::test::HostShellResult ls = omk::test::hostShell("ls " + omk::test::shellQuote(driveFolder("removable") + "/NPKI/yessign/USER"));
  EXPECT_NE(ls.output.find("홍길동"), std::string::npos) << ls.output;

  const std::vector<OMKListedCertificate> list = listOf(mediaCode("E:\\"));
  ASSERT_EQ(list.size(), 2u);
  // The store joins the root "E:\\" and "\\NPKI" as they stand.
  const auto listedAs = [](const std::string &path) { return "E:\\" + path.substr(2); };
  EXPECT_EQ(list[0].files[0], listedAs(npkiFolder) + "\\signCert.der") << "NPKI first, by its CP949 path";
  EXPECT_EQ(list[1].files[0].rfind(listedAs(gpkiFolder) + "\\", 0), 0u) << list[1].files[0];
  EXPECT_EQ(signingCertificates(list), (std::vector<Bytes>{npki.signCertificate, gpki.signCertificate}));
  for (const auto &listed : list) {
    OMKICertificate *handed = nullptr;
    EXPECT_EQ(OMKCertificateDB::getInstance()->getCertificate(listed.issuer.c_str(), listed.serial.c_str(), &handed), 0);
    EXPECT_NE(handed, nullptr);
  }
  EXPECT_TRUE(listOf(0).empty()) << "the stick is not the local disk";
}

TEST_F(WindowsMedia, SavesIntoTheStickAndTheLocalDisk) {
  std::string profile;
  ASSERT_TRUE(platform::environmentVariable("UserProfile", profile));
  const struct {
    const char *label;
    int media;
    std::string base;
  } kCases[] = {{"removable", mediaCode("E:\\"), "E:\\"}, {"local disk", 0, profile + "\\AppData\\LocalLow"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.label);
    const CertificateSet set = npkiSet("SignKorea", "홍길동");
    ASSERT_EQ(OMKCertificateDB::getInstance()->saveCertificate(loadSet(set).get(), c.media), 0);
    const std::string folder = omk::fixture::installFolder(set, c.base);
    EXPECT_EQ(readFile(folder + "\\signCert.der"), set.signCertificate);
    EXPECT_EQ(readFile(folder + "\\signPri.key"), set.signKey);
    EXPECT_EQ(readFile(folder + "\\kmCert.der"), set.kmCertificate);
    EXPECT_EQ(readFile(folder + "\\kmPri.key"), set.kmKey);
    EXPECT_TRUE(listsCertificate(c.media, set.signCertificate));
  }
}

TEST_F(WindowsMedia, ReplacesAStoredCopy) {
  const CertificateSet old = npkiSet("yessign", "홍길동");
  const std::string folder = omk::test::writeSet(old, "E:\\");
  const CertificateSet renewed = withOtherKeys(old);
  ASSERT_EQ(OMKCertificateDB::getInstance()->saveCertificate(loadSet(renewed).get(), mediaCode("E:\\")), 0);
  EXPECT_EQ(readFile(folder + "\\signPri.key"), renewed.signKey);
  EXPECT_EQ(readFile(folder + "\\kmPri.key"), renewed.kmKey);
  EXPECT_EQ(snapshot(folder).size(), 4u);
}

// A stored file that cannot be moved aside (held open without sharing) keeps the medium as it was,
// whether it is the first of the set to move or the last, after the others moved.
TEST_F(WindowsMedia, KeepsTheOldCopyWhenItCannotGiveWay) {
  for (const char *held : {"signCert.der", "kmPri.key"}) {
    SCOPED_TRACE(held);
    machine_.drive('E', "removable");
    const CertificateSet old = npkiSet("yessign", "홍길동");
    const std::string folder = omk::test::writeSet(old, "E:\\");
    const Tree before = snapshot("E:\\");
    std::FILE *file = _fsopen((folder + "\\" + held).c_str(), "rb", _SH_DENYRW);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(OMKCertificateDB::getInstance()->saveCertificate(loadSet(withOtherKeys(old)).get(), mediaCode("E:\\")), 0);
    std::fclose(file);
    EXPECT_EQ(snapshot("E:\\"), before);
  }
}

TEST_F(WindowsMedia, HostileMedia) {
  const CertificateSet good = npkiSet("KICA", "홍길동");
  const int e = mediaCode("E:\\");
  const std::string stick = omk::test::shellQuote(driveFolder("removable"));

  // A file where the NPKI folder should be: nothing listed, nothing saved, the file untouched.
  ASSERT_TRUE(omk::fixture::writeFile("E:\\NPKI", Bytes{'n', 'o'}));
  EXPECT_TRUE(listOf(e).empty());
  EXPECT_NE(OMKCertificateDB::getInstance()->saveCertificate(loadSet(good).get(), e), 0);
  EXPECT_EQ(readFile("E:\\NPKI"), (Bytes{'n', 'o'}));
  ASSERT_TRUE(platform::removeFile("E:\\NPKI"));

  // Odd entries beside a good set: an overlong folder name holding a copy of it, a folder named
  // like the certificate file, an empty certificate file. The good set is listed and nothing else
  // (the long folder's copy too where the file calls reach past MAX_PATH, as Wine's do).
  const std::string folder = omk::test::writeSet(good, "E:\\");
  const std::string user = stick + "/NPKI/KICA/USER/";
  const std::string longName(240, 'x');
  host("mkdir " + user + longName + " && cp " + user + "cn*/* " + user + longName + "/");
  host("mkdir -p " + user + "cn=folder/signCert.der " + user + "cn=empty && : > " + user + "cn=empty/signCert.der && cp " +
       user + longName + "/signPri.key " + user + "cn=empty/");
  const std::vector<Bytes> listed = signingCertificates(listOf(e));
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), good.signCertificate), static_cast<long>(listed.size()));

  // The stick is pulled after the listing: the listed set is no longer handed out, the medium
  // lists nothing and a save into it fails without writing anywhere.
  const std::vector<OMKListedCertificate> before = listOf(e);
  ASSERT_FALSE(before.empty());
  const std::string away = omk::test::shellQuote(driveFolder("removable.away"));
  host("mv " + stick + " " + away);
  OMKICertificate *handed = nullptr;
  OMKCertificateDB::getInstance()->getCertificate(before[0].issuer.c_str(), before[0].serial.c_str(), &handed);
  EXPECT_EQ(handed, nullptr);
  EXPECT_TRUE(listOf(e).empty());
  EXPECT_NE(OMKCertificateDB::getInstance()->saveCertificate(loadSet(npkiSet("yessign", "홍길동")).get(), e), 0);
  host("mv " + away + " " + stick);
  EXPECT_EQ(readFile(folder + "\\signCert.der"), good.signCertificate) << "back in, the stick holds its set";
}

// Windows renames a read-only file but will not delete it: the new set takes its place whole and
// the old key is kept aside on the medium rather than lost or moved back over the new one.
TEST_F(WindowsMedia, ReadOnlyOldKeyIsKeptAside) {
  const CertificateSet old = npkiSet("yessign", "홍길동");
  const std::string folder = omk::test::writeSet(old, "E:\\");
  const std::string stick = omk::test::shellQuote(driveFolder("removable"));
  host("chmod a-w " + stick + "/NPKI/yessign/USER/*/signPri.key");
  const CertificateSet renewed = withOtherKeys(old);
  EXPECT_EQ(OMKCertificateDB::getInstance()->saveCertificate(loadSet(renewed).get(), mediaCode("E:\\")), 0);
  host("chmod -R u+w " + stick);
  const struct {
    const char *name;
    const Bytes &bytes;
  } kFiles[] = {{"signCert.der", renewed.signCertificate},
                {"signPri.key", renewed.signKey},
                {"kmCert.der", renewed.kmCertificate},
                {"kmPri.key", renewed.kmKey}};
  for (const auto &f : kFiles) EXPECT_EQ(readFile(folder + "\\" + f.name), f.bytes) << f.name;
  std::vector<Bytes> keptAside;
  for (const auto &[path, bytes] : snapshot("E:\\NPKI")) {
    if (path.rfind(".~omk-replace-", 0) == 0 && path.back() != '\\') keptAside.push_back(bytes);
  }
  EXPECT_NE(std::find(keptAside.begin(), keptAside.end(), old.signKey), keptAside.end());
}

}  // namespace
