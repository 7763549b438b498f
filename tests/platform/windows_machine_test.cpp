// The Windows implementation of the platform layer against a real machine (under Wine in the test
// runs): the drives the test prefix defines (E: removable, F: CD-ROM, G: network, H: fixed), files
// on them, the registry, modules and their version resources, and the ANSI code page 949.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// "홍길동" in code page 949, and the same name in UTF-16.
const std::string kHongAnsi = "\xC8\xAB\xB1\xE6\xB5\xBF";
const std::u16string kHongWide = u"\uD64D\uAE38\uB3D9";

std::string lower(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string folderOf(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

// The folder of this program, where the build puts the DLLs.
std::string programFolder() {
  std::string self;
  EXPECT_TRUE(platform::moduleFileName(reinterpret_cast<const void *>(&programFolder), self));
  return folderOf(self);
}

bool writeText(const std::string &path, const std::string &text, const char *mode = "wb") {
  platform::File f = platform::File::open(path, mode);
  return f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size() && f.close();
}

std::string readText(const std::string &path) {
  platform::File f = platform::File::open(path, "rb");
  std::string text;
  if (!f) return "<missing>";
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
  return text;
}

// A folder of this test alone on a drive of the prefix, removed with everything in it.
class DriveFolder {
 public:
  explicit DriveFolder(const std::string &drive)
      : path_(drive + "\\omk-" + std::to_string(platform::processId()) + "-" + std::to_string(platform::threadId())) {
    EXPECT_TRUE(platform::makeDirectory(path_)) << path_;
  }
  ~DriveFolder() { removeTree(path_); }
  const std::string &path() const { return path_; }

 private:
  static void removeTree(const std::string &path) {
    std::vector<std::string> names;
    if (platform::listDirectory(path, names)) {
      for (const std::string &name : names) {
        const std::string child = path + "\\" + name;
        platform::FileInfo info;
        if (platform::statFile(child, info) && info.kind == platform::kFileDirectory) {
          removeTree(child);
        } else {
          platform::removeFile(child);
        }
      }
    }
    platform::removeDirectory(path);
  }
  std::string path_;
};

// Every drive type the storage media are told apart by, as GetLogicalDrives and GetDriveType give
// them, from any of the root spellings; texts that are no drive root are "no root directory".
TEST(WindowsMachine, DrivesOfEveryType) {
  const uint32_t mask = platform::logicalDrives();
  const struct {
    const char *root;
    int type;
  } rows[] = {
      {"C:\\", platform::kDriveFixed},     {"E:\\", platform::kDriveRemovable}, {"e:/", platform::kDriveRemovable},
      {"E:", platform::kDriveRemovable},   {"F:\\", platform::kDriveCdrom},     {"G:\\", platform::kDriveRemote},
      {"H:\\", platform::kDriveFixed},     {"Q:\\", platform::kDriveNoRootDir}, {"E:\\x", platform::kDriveNoRootDir},
      {"1:\\", platform::kDriveNoRootDir}, {"", platform::kDriveNoRootDir},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.root);
    EXPECT_EQ(platform::driveType(row.root), row.type);
    const std::string root = row.root;
    if (row.type != platform::kDriveNoRootDir) {
      EXPECT_NE(mask & (1u << (std::toupper(root[0]) - 'A')), 0u);
      EXPECT_TRUE(platform::volumeInformation(row.root));
    } else {
      EXPECT_FALSE(platform::volumeInformation(row.root));
    }
  }
  EXPECT_EQ(mask & (1u << ('Q' - 'A')), 0u);
}

// The ANSI code page is 949: Korean names convert both ways; bytes the code page does not define,
// and characters it cannot hold, fail instead of turning into question marks.
TEST(WindowsMachine, TextThroughTheKoreanCodePage) {
  std::u16string wide;
  ASSERT_TRUE(platform::ansiToWide("cn=" + kHongAnsi, wide));
  EXPECT_EQ(wide, u"cn=" + kHongWide);
  std::string ansi;
  ASSERT_TRUE(platform::wideToAnsi(wide, ansi));
  EXPECT_EQ(ansi, "cn=" + kHongAnsi);

  EXPECT_FALSE(platform::ansiToWide("\xC8", wide));  // a lead byte without its trail byte
  EXPECT_TRUE(wide.empty());
  for (const std::u16string &bad : {std::u16string(u"\U0001F600"), std::u16string(1, char16_t(0xD800)),
                                    std::u16string(u"a") + char16_t(0xDC00)}) {
    EXPECT_FALSE(platform::wideToAnsi(bad, ansi));
    EXPECT_TRUE(ansi.empty());
  }
}

// Files and folders on a removable drive, through the wide-character calls: names in code page
// 949, listing order, exclusive creation, moves that refuse or replace, and drive roots that are
// neither made nor removed.
TEST(WindowsMachine, FilesOnARemovableDrive) {
  const DriveFolder folder("E:");
  const std::string base = folder.path();
  const std::string korean = base + "\\" + kHongAnsi;
  ASSERT_TRUE(platform::makeDirectory(korean));
  EXPECT_FALSE(platform::makeDirectory(korean));
  ASSERT_TRUE(writeText(korean + "\\signCert.der", "certificate"));
  ASSERT_TRUE(writeText(base + "\\b.txt", "bee"));
  ASSERT_TRUE(writeText(base + "\\A.txt", "a"));

  std::vector<std::string> names;
  ASSERT_TRUE(platform::listDirectory(base, names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", kHongAnsi}));
  ASSERT_TRUE(platform::listDirectory(korean, names));
  EXPECT_EQ(names, std::vector<std::string>{"signCert.der"});

  platform::FileInfo info;
  ASSERT_TRUE(platform::statFile(korean + "\\SIGNCERT.DER", info));
  EXPECT_EQ(info.kind, platform::kFileRegular);
  EXPECT_EQ(info.size, 11u);
  EXPECT_GT(info.modified, 1600000000);
  ASSERT_TRUE(platform::statFile(korean, info));
  EXPECT_EQ(info.kind, platform::kFileDirectory);
  EXPECT_TRUE(platform::sameFile(base + "\\a.TXT", base + "/A.txt"));
  EXPECT_FALSE(platform::sameFile(base + "\\a.txt", base + "\\b.txt"));

  EXPECT_FALSE(writeText(base + "\\A.txt", "again", "wbx"));
  EXPECT_TRUE(writeText(base + "\\c.txt", "sea", "wbx"));
  EXPECT_TRUE(writeText(base + "\\c.txt", "+", "ab"));
  EXPECT_EQ(readText(base + "\\c.txt"), "sea+");

  EXPECT_FALSE(platform::moveFile(base + "\\b.txt", base + "\\A.txt", false));
  EXPECT_EQ(readText(base + "\\A.txt"), "a");
  EXPECT_TRUE(platform::moveFile(base + "\\b.txt", base + "\\A.txt", true));
  EXPECT_EQ(readText(base + "\\A.txt"), "bee");
  EXPECT_FALSE(platform::fileExists(base + "\\b.txt"));
  EXPECT_TRUE(platform::replaceFile(base + "\\c.txt", base + "\\A.txt"));
  EXPECT_EQ(readText(base + "\\A.txt"), "sea+");
  EXPECT_TRUE(platform::replaceFile(base + "\\A.txt", base + "\\new.txt"));
  EXPECT_EQ(readText(base + "\\new.txt"), "sea+");

  EXPECT_FALSE(platform::removeFile(korean));
  EXPECT_FALSE(platform::removeDirectory(korean));
  EXPECT_TRUE(platform::removeFile(korean + "\\signCert.der"));
  EXPECT_TRUE(platform::removeDirectory(korean));
  EXPECT_FALSE(platform::fileExists(korean));
  for (const char *root : {"E:\\", "E:", "E:\\x\\.."}) {
    EXPECT_FALSE(platform::makeDirectory(root)) << root;
    EXPECT_FALSE(platform::removeDirectory(root)) << root;
  }
  EXPECT_FALSE(platform::File::open(base + "\\none", "rb"));
  EXPECT_FALSE(platform::File::open(base + "\\x", "q"));
  EXPECT_FALSE(platform::File::openRegular(base, info));
  EXPECT_EQ(info.kind, platform::kFileDirectory);
}

// Host paths are the machine's own, made full; a letter with no drive behind it has none.
TEST(WindowsMachine, HostPaths) {
  std::string host;
  ASSERT_TRUE(platform::hostPath("e:/NPKI\\.\\yessign\\..\\USER", host));
  EXPECT_EQ(host, "e:\\NPKI\\USER");
  EXPECT_FALSE(platform::hostPath("Q:\\NPKI", host));
  EXPECT_FALSE(platform::hostPath("", host));
}

// The registry through the real API: keys made with their parents, texts in code page 949 and
// numbers, every value listed, subkeys in name order, a key with subkeys refused as
// Windows refuses it, and a tree removed whole.
TEST(WindowsMachine, Registry) {
  const std::string name = "Software\\OmmicaTest" + std::to_string(platform::processId());
  platform::RegistryKey key;
  bool created = false;
  ASSERT_EQ(platform::RegistryKey::create(platform::RegistryRoot::kCurrentUser, name + "\\Media", key, &created),
            platform::kRegistryOk);
  EXPECT_TRUE(created);
  EXPECT_EQ(key.path(), "HKEY_CURRENT_USER\\" + name + "\\Media");
  ASSERT_EQ(platform::RegistryKey::create(platform::RegistryRoot::kCurrentUser, name + "\\Media", key, &created),
            platform::kRegistryOk);
  EXPECT_FALSE(created);
  ASSERT_EQ(key.setString("Owner", kHongAnsi), platform::kRegistryOk);
  ASSERT_EQ(key.setDword("Count", 0xFEEDu), platform::kRegistryOk);
  ASSERT_EQ(key.setString("", "default"), platform::kRegistryOk);

  platform::RegistryValue value;
  ASSERT_EQ(key.queryValue("OWNER", value), platform::kRegistryOk);
  EXPECT_EQ(value.type, platform::kRegSz);
  EXPECT_EQ(value.text, kHongAnsi);
  ASSERT_EQ(key.queryValue("Count", value), platform::kRegistryOk);
  EXPECT_EQ(value.type, platform::kRegDword);
  EXPECT_EQ(value.number, 0xFEEDu);
  EXPECT_EQ(key.queryValue("Missing", value), platform::kRegistryNotFound);
  std::vector<platform::RegistryValue> values;
  ASSERT_EQ(key.values(values), platform::kRegistryOk);
  // The order is the registry's own (Wine keeps names sorted; Windows mostly the order of setting).
  std::vector<std::string> valueNames;
  for (const auto &v : values) valueNames.push_back(v.name);
  std::sort(valueNames.begin(), valueNames.end());
  EXPECT_EQ(valueNames, (std::vector<std::string>{"", "Count", "Owner"}));
  EXPECT_EQ(key.deleteValue("Count"), platform::kRegistryOk);
  EXPECT_EQ(key.queryValue("Count", value), platform::kRegistryNotFound);

  platform::RegistryKey top, child;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::kCurrentUser, name, top), platform::kRegistryOk);
  ASSERT_EQ(top.createSubKey("beta", child), platform::kRegistryOk);
  ASSERT_EQ(top.createSubKey("Alpha\\Deep", child), platform::kRegistryOk);
  std::vector<std::string> subKeys;
  ASSERT_EQ(top.subKeys(subKeys), platform::kRegistryOk);
  EXPECT_EQ(subKeys, (std::vector<std::string>{"Alpha", "beta", "Media"}));
  EXPECT_EQ(top.deleteSubKey("Alpha"), platform::kRegistryAccessDenied);
  EXPECT_EQ(top.deleteSubKey("beta"), platform::kRegistryOk);
  EXPECT_EQ(top.openSubKey("beta", child), platform::kRegistryNotFound);

  platform::RegistryKey software;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::kCurrentUser, "Software", software),
            platform::kRegistryOk);
  ASSERT_EQ(software.deleteTree(name.substr(name.find('\\') + 1)), platform::kRegistryOk);
  EXPECT_EQ(key.queryValue("Owner", value), platform::kRegistryKeyDeleted);
  EXPECT_EQ(platform::RegistryKey::open(platform::RegistryRoot::kCurrentUser, name, top), platform::kRegistryNotFound);

  platform::RegistryKey classes;
  ASSERT_EQ(platform::RegistryKey::open(platform::RegistryRoot::kClassesRoot, "", classes), platform::kRegistryOk);
  EXPECT_EQ(lower(classes.path()), "hkey_local_machine\\software\\classes");
}

// Our DLLs carry their version resource, read from the file as GetFileVersionInfo does; a module
// loads with the altered search path, hands out its exported functions and names its own file.
TEST(WindowsMachine, ModulesAndTheirVersions) {
  const std::string folder = programFolder();
  const struct {
    std::string file;
    int status;
  } rows[] = {
      {folder + "\\VortaAcIO.dll", platform::kFileVersionOk},
      {folder + "\\VortaAcCrypto.dll", platform::kFileVersionOk},
      {folder + "\\npOMKPlugin.dll", platform::kFileVersionOk},
      {folder + "\\ommica.exe", platform::kFileVersionOk},
      {folder + "\\missing.dll", platform::kNoFileVersion},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.file);
    platform::FileVersion version;
    ASSERT_EQ(platform::fileVersion(row.file, version), row.status);
    if (row.status == platform::kFileVersionOk) {
      EXPECT_EQ(version.parts[0], 1);
      EXPECT_EQ(version.parts[1], 0);
      EXPECT_EQ(version.parts[2], 1);
      EXPECT_EQ(version.parts[3], 0);
    }
  }

  const std::string library = folder + "/VortaAcIO.dll";
  platform::ModuleHandle module = platform::loadLibrary(library);
  ASSERT_NE(module, nullptr);
  void *function = platform::procAddress(module, "VLT_BinToHex");
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(platform::procAddress(module, "NoSuchFunction"), nullptr);
  std::string file;
  ASSERT_TRUE(platform::moduleFileName(function, file));
  EXPECT_EQ(lower(file), lower(folder + "\\VortaAcIO.dll"));
  EXPECT_TRUE(platform::freeLibrary(module));
  EXPECT_EQ(platform::loadLibrary(folder + "\\missing.dll"), nullptr);
  EXPECT_FALSE(platform::freeLibrary(nullptr));
}

// The rest of what the Parts ask Windows: environment names without regard to case, the system
// folders, the version, the token's integrity level and the local time.
TEST(WindowsMachine, SystemFacts) {
  ASSERT_EQ(_putenv("OmkTestVariable=value"), 0);
  std::string value;
  ASSERT_TRUE(platform::environmentVariable("OMKTESTVARIABLE", value));
  EXPECT_EQ(value, "value");
  EXPECT_FALSE(platform::environmentVariable("OmkNoSuchVariable", value));
  EXPECT_FALSE(platform::environmentVariable("A=B", value));
  EXPECT_TRUE(platform::environmentVariable("userprofile", value));

  std::string system, windows;
  ASSERT_TRUE(platform::systemDirectory(system));
  ASSERT_TRUE(platform::windowsDirectory(windows));
  EXPECT_EQ(lower(system), lower(windows) + "\\system32");
  EXPECT_EQ(lower(platform::programFilesDirectory()), "c:\\program files");

  platform::OsVersion version, basic;
  ASSERT_TRUE(platform::versionEx(version));
  ASSERT_TRUE(platform::version(basic));
  EXPECT_EQ(version.platformId, 2u);
  EXPECT_GE(version.major, 5u);
  EXPECT_EQ(basic.major, version.major);

  uint32_t rid = 0;
  ASSERT_TRUE(platform::processIntegrityLevel(rid));
  EXPECT_TRUE(rid == platform::kIntegrityMedium || rid == platform::kIntegrityHigh) << rid;

  const platform::LocalTime now = platform::localTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_NE(platform::processId(), 0u);

  EXPECT_NE(platform::profileFolder(), "");
}

}  // namespace
