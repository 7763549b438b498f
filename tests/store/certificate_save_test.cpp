#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificate.h"
#include "machine_profile.h"
#include "store_fixture.h"

namespace fs = std::filesystem;
using omk::test::Bytes;
using omk::test::CertificateSet;
using omk::test::bytesOf;
using omk::test::handOut;

namespace {

bool containsRun(const std::vector<int> &codes, const std::vector<int> &run) {
  return std::search(codes.begin(), codes.end(), run.begin(), run.end()) != codes.end();
}

// The four files of a set as it should lie in `folder` (host path), absent parts absent.
void expectFiles(const std::string &folder, const CertificateSet &set, const std::vector<std::string> &names) {
  const Bytes *parts[] = {&set.signCertificate, &set.signKey, &set.kmCertificate, &set.kmKey};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string path = folder + "/" + names[i];
    if (parts[i]->empty()) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(omk::test::readHostFile(path), *parts[i]);
    }
  }
}

const std::vector<std::string> kNpkiNames = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"};

std::vector<std::string> gpkiNames(const CertificateSet &set) {
  const std::string &n = set.commonName;
  return {n + "_sig.cer", n + "_sig.key", n + "_env.cer", n + "_env.key"};
}

// Renames a GPKI set's certificates in its class folder (host path) to the ".der" extension.
void storeAsDer(const std::string &classFolder, const CertificateSet &set) {
  for (const char *part : {"_sig", "_env"}) {
    const std::string stem = classFolder + "/" + set.commonName + part;
    fs::rename(stem + ".cer", stem + ".der");
  }
}

// The same certificate with other key bytes (as after a password change).
CertificateSet withOtherKeys(CertificateSet set) {
  set.signKey.push_back(0x00);
  if (!set.kmKey.empty()) set.kmKey.push_back(0x00);
  return set;
}

TEST(SaveCertificate, NpkiGoesUnderTheMediumsBase) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const struct {
    const char *version;
    int media;
    std::string base;
    bool km;
  } cases[] = {
      {"6.1", 0, "C:\\Users\\kim\\AppData\\LocalLow", true},
      {"6.1", 7, "C:\\Users\\kim\\AppData\\LocalLow", false},
      {"5.1", 0, "C:\\Program Files", true},
      {"6.1", 101, "E:\\", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.version) + " media " + std::to_string(c.media));
    machine.version(c.version);
    const CertificateSet set = omk::test::npkiSet("SignKorea", "홍길동", "", c.km);
    const auto certificate = omk::test::loadSet(set);
    ASSERT_EQ(store->saveCertificate(certificate.get(), c.media), 0);
    const std::string folder = omk::test::hostOf(c.base + "\\NPKI\\SignKorea\\USER\\" + set.subject);
    expectFiles(folder, set, kNpkiNames);
    EXPECT_EQ(omk::test::snapshot(folder).size(), c.km ? 4u : 2u);
    // The next listing of the medium finds it.
    OMKCertificateDB::CertificateList list;
    store->getCertificateList(c.media, list);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [&](const auto &listed) { return bytesOf(handOut(listed)) == set.signCertificate; }));
  }
}

TEST(SaveCertificate, GpkiClassFollowsThePolicy) {
  omk::test::MachineProfile machine;
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const struct {
    const char *policy;
    const char *folder;
  } cases[] = {
      {"1.2.410.100001.2.1.1", "Class1"},   {"1.2.410.100001.2.2.1", "Class2"},
      {"1.2.410.100001.5.3.1.5", "Class1"}, {"1.2.410.100001.5.3.1.2", "Class2"},
      {"1.2.410.100001.9.9", "Class2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.policy);
    const CertificateSet set = omk::test::gpkiSet("공무원", c.policy);
    ASSERT_EQ(store->saveCertificate(omk::test::loadSet(set).get(), 0), 0);
    expectFiles(omk::test::hostOf(std::string("C:\\GPKI\\Certificate\\") + c.folder), set, gpkiNames(set));
  }
}

TEST(SaveCertificate, ReplacesTheStoredCopy) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();

  // NPKI: the old four files and CaPubs go; the folder holds the new files only.
  const CertificateSet old = omk::test::npkiSet("yessign");
  const std::string folder = omk::test::hostOf(omk::test::writeSet(old, "E:\\"));
  omk::fixture::writeFile(folder + "/CaPubs", Bytes{1, 2, 3});
  CertificateSet renewed = withOtherKeys(old);
  renewed.kmCertificate.clear();
  renewed.kmKey.clear();
  ASSERT_EQ(store->saveCertificate(omk::test::loadSet(renewed).get(), 101), 0);
  expectFiles(folder, renewed, kNpkiNames);
  EXPECT_FALSE(fs::exists(folder + "/CaPubs"));
  const omk::test::Tree npkiTree = omk::test::snapshot(machine.hostFolder('E') + "/NPKI");
  EXPECT_EQ(npkiTree.size(), 5u) << "yessign/, USER/, the folder and its two files; no staging folder";

  // GPKI: the class folder and the other certificates in it stay.
  const CertificateSet first = omk::test::gpkiSet("first", "1.2.410.100001.2.1.1");
  const CertificateSet second = omk::test::gpkiSet("second", "1.2.410.100001.2.1.1");
  const std::string classFolder = omk::test::hostOf(omk::test::writeSet(first, "E:\\"));
  omk::test::writeSet(second, "E:\\");
  const CertificateSet renewedFirst = withOtherKeys(first);
  ASSERT_EQ(store->saveCertificate(omk::test::loadSet(renewedFirst).get(), 101), 0);
  expectFiles(classFolder, renewedFirst, gpkiNames(first));
  expectFiles(classFolder, second, gpkiNames(second));
  EXPECT_EQ(omk::test::snapshot(machine.hostFolder('E') + "/GPKI/Certificate").size(), 9u);
}

// A GPKI copy stored with ".der" certificates is replaced although a save names its files ".cer":
// the old pair goes, and the next listing reads the new files. Other stems in the folder stay.
TEST(SaveCertificate, ReplacesAGpkiCopyStoredAsDer) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const CertificateSet old = omk::test::gpkiSet("first", "1.2.410.100001.2.1.1");
  const CertificateSet other = omk::test::gpkiSet("second", "1.2.410.100001.2.1.1");
  const std::string classFolder = omk::test::hostOf(omk::test::writeSet(old, "E:\\"));
  omk::test::writeSet(other, "E:\\");
  storeAsDer(classFolder, old);
  storeAsDer(classFolder, other);
  const std::string otherSign = classFolder + "/" + other.commonName + "_sig.der";
  const Bytes otherBytes = omk::test::readHostFile(otherSign);

  const CertificateSet renewed = withOtherKeys(old);
  ASSERT_EQ(store->saveCertificate(omk::test::loadSet(renewed).get(), 101), 0);
  expectFiles(classFolder, renewed, gpkiNames(old));
  EXPECT_FALSE(fs::exists(classFolder + "/" + old.commonName + "_sig.der"));
  EXPECT_FALSE(fs::exists(classFolder + "/" + old.commonName + "_env.der"));
  EXPECT_EQ(omk::test::readHostFile(otherSign), otherBytes);
  EXPECT_EQ(omk::test::snapshot(machine.hostFolder('E') + "/GPKI/Certificate").size(), 9u)
      << "Class1/, four new files, the other stem's four; no staging folder";

  OMKCertificateDB::CertificateList list;
  store->getCertificateList(101, list);
  ASSERT_EQ(list.size(), 2u);
  std::vector<OMKICertificate *> handedOut;
  for (const auto &listed : list) {
    OMKICertificate *certificate = handOut(listed);
    ASSERT_NE(certificate, nullptr);
    handedOut.push_back(certificate);
  }
  const auto listed = std::find_if(handedOut.begin(), handedOut.end(), [&](OMKICertificate *certificate) {
    return bytesOf(certificate) == old.signCertificate;
  });
  ASSERT_NE(listed, handedOut.end());
  EXPECT_EQ(bytesOf(*listed, &OMKICertificate::getKeyDER), renewed.signKey) << "the listing reads the new copy";
}

// A copy listed from the other base of the local disk leaves no folder at the install path to
// remove: the save goes ahead and the other copy stays.
TEST(SaveCertificate, CopyInTheOtherBaseIsNoObstacle) {
  omk::test::MachineProfile machine;
  const CertificateSet set = omk::test::npkiSet("yessign");
  const std::string other = omk::test::hostOf(omk::test::writeSet(set, "C:\\Program Files"));
  ASSERT_EQ(OMKCertificateDB::getInstance()->saveCertificate(omk::test::loadSet(set).get(), 0), 0);
  expectFiles(omk::test::hostOf("C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\yessign\\USER\\" + set.subject), set,
              kNpkiNames);
  expectFiles(other, set, kNpkiNames);
}

// Names from a certificate never take a save out of the NPKI or GPKI tree: such a save fails with
// the install-path error and writes nothing anywhere.
TEST(SaveCertificate, RefusesNamesThatLeaveTheTree) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  std::vector<std::pair<std::string, CertificateSet>> cases;
  for (const std::string name : {"/../../../../escape", "..\\..\\..\\..\\escape", "E:\\escape", "a\x01z", "a\nz",
                                 "a*z", "a?z", "a<z", "a>z", "a|z", "a\"z"}) {
    cases.emplace_back("NPKI subject " + name, omk::test::npkiSet("yessign", name));
  }
  cases.emplace_back("GPKI cn", omk::test::gpkiSet("../../../escape", "1.2.410.100001.2.1.1"));
  cases.emplace_back("GPKI cn", omk::test::gpkiSet("..\\..\\escape", "1.2.410.100001.2.1.1"));
  // The common name starts the file names: "CON.x_sig.cer" is the device CON to Windows.
  cases.emplace_back("GPKI cn", omk::test::gpkiSet("CON.x", "1.2.410.100001.2.1.1"));
  cases.emplace_back("GPKI cn", omk::test::gpkiSet("aux .x", "1.2.410.100001.2.1.1"));
  // Issuer organisations no generated authority has.
  // Folders Windows cannot create as named: a trailing dot or space (dropped there), a device name
  // with or without an extension.
  for (const std::string subject : {"user.", "user "}) {
    CertificateSet set = omk::test::npkiSet("yessign");
    set.signCertificate = omk::test::makeCertificate({{"CN", subject}}, {{"C", "kr"}, {"O", "yessign"}, {"CN", "CA"}});
    cases.emplace_back("NPKI subject cn=" + subject, set);
  }
  for (const std::string organisation : {"..", ".", "E:", "a/b", "", "NUL", "con", "Com1.kr", "LPT9", "aux .x", "prn",
                                         "yessign ", "yessign."}) {
    CertificateSet set = omk::test::npkiSet("yessign");
    omk::test::Name issuer = {{"C", "kr"}, {"CN", "Other CA"}};
    if (!organisation.empty()) issuer.insert(issuer.begin() + 1, {"O", organisation});
    set.signCertificate = omk::test::makeCertificate({{"C", "kr"}, {"CN", "user"}}, issuer);
    cases.emplace_back("issuer o=" + organisation, set);
  }

  const std::string root = machine.home();
  const omk::test::Tree before = omk::test::snapshot(root);
  for (const auto &[label, set] : cases) {
    SCOPED_TRACE(label);
    const auto certificate = omk::test::loadSet(set);
    for (const int media : {0, 101}) {
      const size_t mark = omk::test::codeMark();
      EXPECT_EQ(store->saveCertificate(certificate.get(), media), 450816);
      EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450001, 450816}));
    }
  }
  EXPECT_EQ(omk::test::snapshot(root), before);
}

TEST(SaveCertificate, OtherFailuresBeforeAnyWrite) {
  omk::test::MachineProfile machine;
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const auto certificate = omk::test::loadSet(omk::test::npkiSet("yessign"));
  const omk::test::Tree before = omk::test::snapshot(machine.home());
  // No medium under the code: the removable range outside the media table, or no range at all.
  for (const int media : {101, 150, 250, -100}) {
    SCOPED_TRACE(media);
    const size_t mark = omk::test::codeMark();
    EXPECT_EQ(store->saveCertificate(certificate.get(), media), 450816);
    EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450802, 450816}));
  }
  EXPECT_EQ(omk::test::snapshot(machine.home()), before);

  // A certificate of no official type has no file names: the write to the bare folder fails.
  CertificateSet unofficial = omk::test::npkiSet("yessign");
  unofficial.signCertificate = omk::test::makeCertificate({{"C", "kr"}, {"CN", "user"}},
                                                          {{"C", "kr"}, {"O", "Example"}, {"CN", "Example CA"}});
  EXPECT_EQ(store->saveCertificate(omk::test::loadSet(unofficial).get(), 0), 450820);
  EXPECT_EQ(store->saveCertificate(nullptr, 0), 450001);
}

// A stored copy whose files cannot all be deleted (something other than a file stands where one
// of its names points) fails the save at the delete step, and the medium stays as it was.
TEST(SaveCertificate, StoredCopyThatCannotBeDeleted) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  // A self-signed certificate of an accredited authority: of no type that has file names, and
  // listed from that authority's folder.
  CertificateSet selfSigned = omk::test::npkiSet("yessign");
  const omk::test::Name name = {{"C", "kr"}, {"O", "yessign"}, {"CN", "self"}};
  selfSigned.signCertificate = omk::test::makeCertificate(name, name);
  selfSigned.kmCertificate.clear();
  selfSigned.kmKey.clear();
  const CertificateSet withCaPubsFolder = omk::test::npkiSet("KICA");
  const struct {
    const char *label;
    CertificateSet set;
    const char *folderInside;  // a folder made in the install folder, or null
  } cases[] = {
      {"no official type", selfSigned, nullptr},
      {"a folder named CaPubs", withCaPubsFolder, "CaPubs"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const auto certificate = omk::test::loadSet(c.set);
    std::string folder;
    ASSERT_EQ(store->getCertificateInstallPath(folder, 101, *certificate), 0);
    // The drive root "E:\" and "\NPKI" are joined as they stand.
    EXPECT_EQ(folder.rfind("E:\\\\NPKI\\", 0), 0u) << folder;
    const std::string host = omk::test::hostOf(folder);
    fs::create_directories(host);
    omk::fixture::writeFile(host + "/signCert.der", c.set.signCertificate);
    omk::fixture::writeFile(host + "/signPri.key", c.set.signKey);
    if (c.folderInside != nullptr) {
      fs::create_directories(host + "/" + c.folderInside);
      omk::fixture::writeFile(host + "/" + c.folderInside + "/inner", Bytes{1});
    }
    const omk::test::Tree before = omk::test::snapshot(machine.hostFolder('E'));
    const size_t mark = omk::test::codeMark();
    EXPECT_EQ(store->saveCertificate(omk::test::loadSet(withOtherKeys(c.set)).get(), 101), 450817);
    EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450822, 450817}));
    EXPECT_EQ(omk::test::snapshot(machine.hostFolder('E')), before);
  }
}

// Replacing a certificate never leaves the medium without either copy.
TEST(SaveCertificate, KeepsTheOldCopyWhenTheFolderCannotBeRemoved) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const CertificateSet old = omk::test::npkiSet("yessign");
  const std::string folder = omk::test::hostOf(omk::test::writeSet(old, "E:\\"));
  omk::fixture::writeFile(folder + "/CaPubs", Bytes{1, 2, 3});
  omk::fixture::writeFile(folder + "/notes.txt", Bytes{'k', 'e', 'e', 'p'});  // not the store's
  const omk::test::Tree before = omk::test::snapshot(machine.hostFolder('E'));

  const size_t mark = omk::test::codeMark();
  EXPECT_EQ(OMKCertificateDB::getInstance()->saveCertificate(omk::test::loadSet(withOtherKeys(old)).get(), 101),
            450818);
  EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450906, 450818}));
  EXPECT_EQ(omk::test::snapshot(machine.hostFolder('E')), before);
}

// The medium fills up part way through the new files: a file-size limit makes the second file
// (a large key) fail to write, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int);
};

TEST(SaveCertificate, KeepsTheMediumAsItWasWhenAWriteFailsMidway) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const CertificateSet old = omk::test::npkiSet("yessign");
  const CertificateSet fresh = omk::test::npkiSet("KICA");
  omk::test::writeSet(old, "E:\\");
  omk::fixture::writeFile(omk::fixture::installFolder(old, "E:\\") + "\\CaPubs", Bytes{1, 2, 3});
  // A GPKI copy stored as ".der": its files are moved aside too, and must come back.
  const CertificateSet gpkiOld = omk::test::gpkiSet("first", "1.2.410.100001.2.1.1");
  storeAsDer(omk::test::hostOf(omk::test::writeSet(gpkiOld, "E:\\")), gpkiOld);
  const omk::test::Tree before = omk::test::snapshot(machine.hostFolder('E'));

  const struct {
    const char *label;
    CertificateSet set;
  } cases[] = {{"replacing a stored copy", withOtherKeys(old)},
               {"replacing a GPKI copy stored as .der", withOtherKeys(gpkiOld)},
               {"a new certificate", fresh}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    CertificateSet big = c.set;
    big.signKey.resize(big.signKey.size() + 64 * 1024, 0x5A);  // bytes after the key's DER
    const auto certificate = omk::test::loadSet(big);
    const size_t mark = omk::test::codeMark();
    {
      FileSizeLimit limit(32 * 1024);
      EXPECT_EQ(store->saveCertificate(certificate.get(), 101), 450820);
    }
    const auto codes = omk::test::codesSince(mark);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_LT(codes[codes.size() - 3], 449900) << "the toolkit's code";
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{450821, 450820}));
    EXPECT_EQ(omk::test::snapshot(machine.hostFolder('E')), before);
  }
}

// A link E:\NPKI that leads off the medium would take the save with it: nothing is written there.
TEST(SaveCertificate, LinkLeadingOffTheMediumReceivesNothing) {
  omk::test::MachineProfile machine;
  machine.drive('E', "removable");
  const std::string elsewhere = machine.makeFolder("elsewhere");
  fs::create_directory_symlink(elsewhere, machine.hostFolder('E') + "/NPKI");
  const size_t mark = omk::test::codeMark();
  EXPECT_EQ(OMKCertificateDB::getInstance()->saveCertificate(
                omk::test::loadSet(omk::test::npkiSet("yessign")).get(), 101),
            450820);
  EXPECT_TRUE(containsRun(omk::test::codesSince(mark), {450821, 450820}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

mode_t modeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Private keys are for their owner alone: a save writes key files 0600 into folders it makes 0700,
// and replacing a copy whose key was readable by others leaves a key only its owner reads.
TEST(SaveCertificate, KeysAndFoldersAreTheOwnersOnly) {
  omk::test::MachineProfile machine;
  OMKCertificateDB *store = OMKCertificateDB::getInstance();
  const CertificateSet set = omk::test::npkiSet("yessign");
  ASSERT_EQ(store->saveCertificate(omk::test::loadSet(set).get(), 0), 0);
  const std::string base = omk::test::hostOf("C:\\Users\\kim\\AppData\\LocalLow");
  std::string folder = omk::test::hostOf("C:\\Users\\kim\\AppData\\LocalLow\\NPKI\\yessign\\USER");
  folder += "/" + fs::directory_iterator(folder)->path().filename().string();
  for (const std::string made : {"/NPKI", "/NPKI/yessign", "/NPKI/yessign/USER"}) EXPECT_EQ(modeOf(base + made), 0700u) << made;
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const char *key : {"/signPri.key", "/kmPri.key"}) EXPECT_EQ(modeOf(folder + key), 0600u) << key;

  ASSERT_EQ(::chmod((folder + "/signPri.key").c_str(), 0644), 0);
  ASSERT_EQ(store->saveCertificate(omk::test::loadSet(withOtherKeys(set)).get(), 0), 0);
  expectFiles(folder, withOtherKeys(set), kNpkiNames);
  for (const char *key : {"/signPri.key", "/kmPri.key"}) EXPECT_EQ(modeOf(folder + key), 0600u) << key;
}

}  // namespace
