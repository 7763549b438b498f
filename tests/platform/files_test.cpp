#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine_profile.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

std::string readHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { c = machine.hostFolder('C'); }
  omk::test::MachineProfile machine;
  std::string c;
};

TEST_F(FilesTest, ListsInCaseInsensitiveOrder) {
  for (const char *name : {"b", "a", "C", "A", "_x", "ab", "B.txt"}) std::ofstream(c + "/" + name).put('x');
  fs::create_directories(c + "/Sub");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::listDirectory("c:\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"_x", "A", "a", "ab", "b", "B.txt", "C", "Sub"}));
  EXPECT_FALSE(platform::listDirectory("C:\\missing", names));
  EXPECT_FALSE(platform::listDirectory("C:\\b", names)) << "a file is not a folder";
}

TEST_F(FilesTest, StatKinds) {
  std::ofstream(c + "/File.bin") << "12345";
  fs::create_directories(c + "/Folder");
  fs::create_symlink(c + "/File.bin", c + "/link");
  ASSERT_EQ(::mkfifo((c + "/pipe").c_str(), 0600), 0);
  const struct {
    const char *path;
    int kind;
    uint64_t size;
  } rows[] = {
      {"C:\\file.bin", platform::kFileRegular, 5},
      {"C:\\folder", platform::kFileDirectory, 0},
      {"C:\\LINK", platform::kFileRegular, 5},  // links are followed
      {"C:\\pipe", platform::kFileOther, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    platform::FileInfo info;
    ASSERT_TRUE(platform::statFile(row.path, info));
    EXPECT_EQ(info.kind, row.kind);
    if (row.kind == platform::kFileRegular) {
      EXPECT_EQ(info.size, row.size);
    }
    EXPECT_GT(info.modified, 0);
  }
  platform::FileInfo info;
  EXPECT_FALSE(platform::statFile("C:\\nothing", info));
  EXPECT_FALSE(platform::statFile("Q:\\file.bin", info));
  EXPECT_TRUE(platform::sameFile("C:\\file.bin", "c:/.//FILE.BIN"));
  EXPECT_TRUE(platform::sameFile("C:\\link", "C:\\File.bin"));
  EXPECT_FALSE(platform::sameFile("C:\\File.bin", "C:\\folder"));
  EXPECT_FALSE(platform::sameFile("C:\\nothing", "C:\\nothing"));
  EXPECT_TRUE(platform::fileExists("C:\\FILE.BIN"));
  EXPECT_TRUE(platform::fileReadable("C:\\file.bin"));
  EXPECT_FALSE(platform::fileExists("C:\\nothing"));
}

TEST_F(FilesTest, FoldersMovesAndRemoval) {
  EXPECT_TRUE(platform::makeDirectory("C:\\NPKI"));
  EXPECT_FALSE(platform::makeDirectory("C:\\npki")) << "exists already";
  EXPECT_FALSE(platform::makeDirectory("C:\\a\\b")) << "one level only";
  EXPECT_TRUE(fs::is_directory(c + "/NPKI"));

  std::ofstream(c + "/NPKI/one") << "one";
  std::ofstream(c + "/NPKI/two") << "two";
  EXPECT_FALSE(platform::moveFile("C:\\npki\\one", "C:\\npki\\two", false));
  EXPECT_EQ(readHost(c + "/NPKI/two"), "two");
  EXPECT_TRUE(platform::moveFile("C:\\npki\\one", "C:\\npki\\two", true));
  EXPECT_EQ(readHost(c + "/NPKI/two"), "one");
  EXPECT_FALSE(fs::exists(c + "/NPKI/one"));
  EXPECT_TRUE(platform::moveFile("C:\\npki\\two", "C:\\npki\\three", false));

  EXPECT_FALSE(platform::removeDirectory("C:\\NPKI")) << "not empty";
  EXPECT_FALSE(platform::removeFile("C:\\NPKI")) << "a folder is not a file";
  EXPECT_TRUE(platform::removeFile("C:\\NPKI\\THREE"));
  EXPECT_FALSE(platform::removeFile("C:\\NPKI\\three"));
  EXPECT_TRUE(platform::removeDirectory("C:\\NPKI"));
  EXPECT_FALSE(fs::exists(c + "/NPKI"));
}

// A drive root is no folder that can be made or removed, whether or not its host folder is there:
// a stick pulled out must not come back as an empty folder on the host, an empty drive must stay.
TEST_F(FilesTest, DriveRootsAreNeverMadeOrRemoved) {
  const std::string gone = machine.home() + "/unplugged";
  machine.driveAt('E', "removable", gone).drive('G', "removable");
  for (const char *root : {"E:\\", "E:", "e:/", "E:\\..\\.", "G:\\", "C:\\", "\\"}) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(platform::makeDirectory(root));
    EXPECT_FALSE(platform::removeDirectory(root));
  }
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::is_directory(machine.hostFolder('G')));
  EXPECT_TRUE(fs::is_directory(c));
  EXPECT_TRUE(platform::makeDirectory("G:\\NPKI"));
  EXPECT_TRUE(platform::removeDirectory("G:\\NPKI"));
}

TEST_F(FilesTest, OpenWritesThroughTranslatedPaths) {
  fs::create_directories(c + "/Data");
  {
    platform::File f = platform::File::open("C:\\data\\out.bin", "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
    EXPECT_TRUE(f.sync());
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f);
    EXPECT_FALSE(f.close()) << "closing twice";
  }
  EXPECT_EQ(readHost(c + "/Data/out.bin"), "abc");
  {
    platform::File f = platform::File::open("C:\\DATA\\OUT.BIN", "ab");
    ASSERT_TRUE(f);
    std::fputs("de", f.get());
    platform::File moved = std::move(f);
    EXPECT_FALSE(f);
    EXPECT_TRUE(moved);
  }  // closed by the destructor
  EXPECT_EQ(readHost(c + "/Data/out.bin"), "abcde");
  EXPECT_FALSE(platform::File::open("C:\\missing\\x", "rb"));
  EXPECT_FALSE(platform::File::open("Q:\\x", "wb"));
}

// A medium's symbolic links stay on the medium: a link that leads out of the drive's folder (or out
// of a [links] target) is missing for reads and refused for writes; a link that stays inside works.
TEST_F(FilesTest, LinksLeadingOutOfTheDriveAreMissing) {
  machine.drive('E', "removable");
  const std::string e = machine.hostFolder('E');
  const std::string outside = machine.makeFolder("outside");
  const std::string linked = machine.makeFolder("linked");
  machine.link("C:\\Linked", linked);
  std::ofstream(outside + "/secret.key") << "secret";
  fs::create_directories(e + "/Inside");
  std::ofstream(e + "/Inside/own.key") << "own";
  fs::create_directory_symlink(outside, e + "/NPKI");
  fs::create_symlink("../outside/secret.key", e + "/up.key");  // the drive folder's sibling
  fs::create_symlink(outside + "/secret.key", e + "/Inside/signPri.key");
  fs::create_symlink("../drive_c", linked + "/other");  // out of the link target, into drive C
  fs::create_symlink("loop", e + "/loop");
  fs::create_symlink("Inside/own.key", e + "/alias.key");
  fs::create_directory_symlink(e + "/Inside", e + "/Abs");
  fs::create_symlink("../Inside/./own.key", e + "/Inside/back.key");
  struct {
    const char *path;
    bool found;
  } rows[] = {
      {"E:\\NPKI\\secret.key", false},  {"E:\\up.key", false},       {"E:\\Inside\\signPri.key", false},
      {"C:\\Linked\\other", false},      {"E:\\loop", false},         {"E:\\alias.key", true},
      {"E:\\abs\\own.key", true},        {"E:\\Inside\\back.key", true},  {"e:\\INSIDE\\Own.Key", true},
      {"E:\\Inside\\none.key", false},   {"E:\\None\\own.key", false},
  };
  const auto expectRows = [&] {
    for (const auto &row : rows) {
      SCOPED_TRACE(row.path);
      platform::FileInfo info;
      EXPECT_EQ(platform::statFile(row.path, info), row.found);
      EXPECT_EQ(platform::fileExists(row.path), row.found);
      EXPECT_EQ(platform::fileReadable(row.path), row.found);
      EXPECT_EQ(static_cast<bool>(platform::File::open(row.path, "rb")), row.found);
    }
  };
  expectRows();
  {
    // Folders kept open from one walk to the next give the same answers, in any order of paths.
    SCOPED_TRACE("walked folders kept");
    const platform::FolderWalkCache kept;
    expectRows();
    std::reverse(std::begin(rows), std::end(rows));
    expectRows();
  }
  std::vector<std::string> names;
  EXPECT_FALSE(platform::listDirectory("E:\\NPKI", names));
  ASSERT_TRUE(platform::listDirectory("E:\\Abs", names));
  EXPECT_EQ(names, (std::vector<std::string>{"back.key", "own.key", "signPri.key"}));

  // Writes through a link that leads out are refused, and the outside stays as it was.
  EXPECT_FALSE(platform::makeDirectory("E:\\NPKI\\yessign"));
  EXPECT_FALSE(platform::File::open("E:\\NPKI\\signCert.der", "wb"));
  EXPECT_FALSE(platform::File::open("E:\\up.key", "wb"));
  EXPECT_FALSE(platform::File::open("E:\\Inside\\signPri.key", "ab"));
  EXPECT_FALSE(platform::moveFile("E:\\Inside\\own.key", "E:\\NPKI\\own.key", true));
  std::ofstream(e + "/Inside/key.new") << "new";
  EXPECT_FALSE(platform::replaceFile("E:\\Inside\\key.new", "E:\\up.key"));
  EXPECT_EQ(readHost(outside + "/secret.key"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // Through a link that stays inside, a write lands inside; a link itself can be deleted.
  EXPECT_TRUE(platform::File::open("E:\\abs\\new.der", "wb"));
  EXPECT_TRUE(fs::exists(e + "/Inside/new.der"));
  EXPECT_TRUE(platform::removeFile("E:\\up.key"));
  EXPECT_FALSE(fs::is_symlink(e + "/up.key"));
  EXPECT_TRUE(fs::exists(outside + "/secret.key"));
}

// Folders kept open for a burst of reads are forgotten when the file system is changed through
// this layer: a folder moved away and made again is the new one, not the one kept open.
TEST_F(FilesTest, KeptFoldersFollowChanges) {
  fs::create_directories(c + "/Tree/Sub");
  std::ofstream(c + "/Tree/Sub/old.der") << "old";
  const platform::FolderWalkCache kept;
  platform::FileInfo info;
  ASSERT_TRUE(platform::statFile("C:\\Tree\\Sub\\old.der", info));
  ASSERT_TRUE(platform::moveFile("C:\\Tree\\Sub", "C:\\Tree\\Gone", false));
  EXPECT_FALSE(platform::statFile("C:\\Tree\\Sub\\old.der", info));
  ASSERT_TRUE(platform::statFile("C:\\Tree\\Gone\\old.der", info));
  ASSERT_TRUE(platform::makeDirectory("C:\\Tree\\Sub"));
  EXPECT_TRUE(static_cast<bool>(platform::File::open("C:\\Tree\\sub\\new.der", "wb")));
  EXPECT_TRUE(fs::exists(c + "/Tree/Sub/new.der"));
  EXPECT_FALSE(platform::statFile("C:\\Tree\\Sub\\old.der", info));
  ASSERT_TRUE(platform::removeFile("C:\\Tree\\Gone\\old.der"));
  ASSERT_TRUE(platform::removeDirectory("C:\\Tree\\Gone"));
  EXPECT_FALSE(platform::statFile("C:\\Tree\\Gone\\old.der", info));
}

mode_t modeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Rewriting a file never widens who may read it: the replacement takes the stricter of the modes.
TEST_F(FilesTest, ReplacingKeepsTheStricterMode) {
  const struct {
    mode_t old, replacement, result;
  } rows[] = {{0644, 0600, 0600}, {0400, 0600, 0400}, {0600, 0644, 0600}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.old);
    std::ofstream(c + "/key") << "old";
    std::ofstream(c + "/key.new") << "new";
    ASSERT_EQ(::chmod((c + "/key").c_str(), row.old), 0);
    ASSERT_EQ(::chmod((c + "/key.new").c_str(), row.replacement), 0);
    ASSERT_TRUE(platform::replaceFile("C:\\key.new", "C:\\KEY"));
    EXPECT_EQ(readHost(c + "/key"), "new");
    EXPECT_EQ(modeOf(c + "/key"), row.result);
    EXPECT_FALSE(fs::exists(c + "/key.new"));
  }
  // Nothing to replace: the file moves with its own mode.
  {
    platform::File f = platform::File::open("C:\\fresh.new", "wbx", 0600);
    ASSERT_TRUE(f);
  }
  ASSERT_TRUE(platform::replaceFile("C:\\fresh.new", "C:\\fresh"));
  EXPECT_EQ(modeOf(c + "/fresh"), 0600u);
  EXPECT_TRUE(platform::makeDirectory("C:\\Private", 0700));
  EXPECT_EQ(modeOf(c + "/Private"), 0700u);
}

}  // namespace

namespace {

// A [links] target that is not there yet: made (0700) by the first write below it, never by a read.
TEST_F(FilesTest, LinkTargetIsMadeOnTheFirstWriteBelowIt) {
  const std::string home = machine.makeFolder("home");
  const struct {
    const char *what;
    bool (*write)();
  } kWrites[] = {
      {"making the linked folder itself", [] { return platform::makeDirectory("C:\\Linked", 0755); }},
      {"making a folder below it", [] { return platform::makeDirectory("C:\\Linked\\yessign", 0700); }},
      {"writing a file below it", [] { return static_cast<bool>(platform::File::open("C:\\Linked\\a.der", "wb")); }},
  };
  for (const auto &w : kWrites) {
    SCOPED_TRACE(w.what);
    fs::remove_all(home + "/NPKI");
    machine.link("C:\\Linked", home + "/NPKI");
    EXPECT_FALSE(platform::fileExists("C:\\Linked\\a.der"));
    EXPECT_FALSE(fs::exists(home + "/NPKI")) << "a read makes nothing";
    EXPECT_TRUE(w.write());
    ASSERT_TRUE(fs::is_directory(home + "/NPKI"));
    EXPECT_EQ(fs::status(home + "/NPKI").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(platform::makeDirectory("C:\\Linked")) << "there already";
  // A target whose parent is missing names a place that is not there: nothing is made.
  machine.link("C:\\Nowhere", home + "/missing/NPKI");
  EXPECT_FALSE(platform::makeDirectory("C:\\Nowhere\\yessign"));
  EXPECT_FALSE(fs::exists(home + "/missing"));
}

TEST_F(FilesTest, FolderCanBeMadeWhereItsClosestExistingFolderTakesWrites) {
  const std::string home = machine.makeFolder("home");
  machine.drive('E', "removable").slot('F').link("C:\\Linked", home + "/NPKI").link("C:\\Lost", home + "/gone/NPKI");
  fs::create_directories(c + "/NPKI/yessign");
  std::ofstream(c + "/NPKI/file") << "x";
  const struct {
    const char *path;
    bool canBeMade;
  } kCases[] = {
      {"C:\\NPKI", true},                        // there
      {"C:\\NPKI\\yessign\\USER\\cn=kim", true},  // made below an existing folder
      {"E:\\GPKI\\Certificate", true},           // below the medium's root
      {"C:\\NPKI\\file", false},                 // a file
      {"C:\\NPKI\\file\\USER", false},           // a file on the way
      {"C:\\Linked\\yessign", true},             // below a link target still to be made
      {"C:\\Lost\\yessign", false},              // the link target's parent is missing
      {"F:\\NPKI", false},                       // a slot without medium
      {"G:\\NPKI", false},                       // no such drive
  };
  for (const auto &t : kCases) {
    SCOPED_TRACE(t.path);
    EXPECT_EQ(platform::folderCanBeMade(t.path), t.canBeMade);
  }
  // Permissions do not hold back the superuser.
  if (::geteuid() != 0) {
    fs::permissions(c + "/NPKI/yessign", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(platform::folderCanBeMade("C:\\NPKI\\yessign"));
    EXPECT_FALSE(platform::folderCanBeMade("C:\\NPKI\\yessign\\USER"));
    fs::permissions(c + "/NPKI/yessign", fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(home + "/NPKI")) << "asking makes nothing";
  EXPECT_FALSE(fs::exists(c + "/NPKI/yessign/USER"));
}

}  // namespace
