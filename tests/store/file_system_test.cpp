/*
 * Runs OMKFileSystem against a real host directory mapped as drive E: the fixture writes files
 * through host paths, and the tests then name the same entries by Windows paths. Scans are
 * compared as flattened text lines and file lists as vectors of paths, while creating and removing
 * directories is judged by looking at the host folder afterwards. Return codes are compared with
 * literal numbers, and several tests also read the code or message left in getErrorState().
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "machine_profile.h"

namespace fs = std::filesystem;

namespace {

// Drive E with a small tree:
//   E:\tree\a.txt
//   E:\tree\Sub\b.txt
//   E:\tree\Sub\deeper\c.txt
//   E:\tree\zeta\            (empty)
class FileSystemTest : public testing::Test {
 protected:
  // Folders come before files because an ofstream does not create missing parents, and its failure
  // would pass unnoticed here. create_directories makes the levels in between, so "tree" and "Sub"
  // need no calls of their own.
  void SetUp() override {
    machine.drive('E', "removable");
    drive = machine.hostFolder('E');
    fs::create_directories(drive + "/tree/Sub/deeper");
    fs::create_directories(drive + "/tree/zeta");
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before a test scans them.
    std::ofstream(drive + "/tree/a.txt") << "a";
    std::ofstream(drive + "/tree/Sub/b.txt") << "b";
    std::ofstream(drive + "/tree/Sub/deeper/c.txt") << "c";
  }

  // GoogleTest constructs a new fixture for each test, so a test may delete parts of the tree
  // without disturbing the next one.
  omk::test::MachineProfile machine;
  std::string drive;
};

// The scanned tree as "path kind" lines, depth first.
std::vector<std::string> flatten(const OMKFileSystem &node) {
  std::vector<std::string> out;
  // The lambda needs a std::function to call itself by name. A parent is pushed before its
  // children, which gives the depth-first order the expected lists are written in.
  std::function<void(const OMKFileSystem &)> walk = [&](const OMKFileSystem &n) {
    out.push_back(n.path() + " " + std::to_string(n.kind()));
    for (const auto &child : n.children()) walk(*child);
  };
  walk(node);
  return out;
}

TEST_F(FileSystemTest, ScanDepths) {
  // Depth counts the levels opened below the direct entries: -1 keeps the node alone, 0 lists its
  // entries without opening Sub, 1 opens Sub but leaves "deeper" without children, and 5 goes past
  // the bottom without harm. The order of siblings is checked too: a.txt comes before Sub,
  // although plain byte order would put the capital S first.
  const struct {
    int depth;
    std::vector<std::string> tree;
  } kCases[] = {
      {-1, {"E:\\tree 1"}},
      {0, {"E:\\tree 1", "E:\\tree\\a.txt 0", "E:\\tree\\Sub 1", "E:\\tree\\zeta 1"}},
      {1,
       {"E:\\tree 1", "E:\\tree\\a.txt 0", "E:\\tree\\Sub 1", "E:\\tree\\Sub\\b.txt 0",
        "E:\\tree\\Sub\\deeper 1", "E:\\tree\\zeta 1"}},
      {5,
       {"E:\\tree 1", "E:\\tree\\a.txt 0", "E:\\tree\\Sub 1", "E:\\tree\\Sub\\b.txt 0",
        "E:\\tree\\Sub\\deeper 1", "E:\\tree\\Sub\\deeper\\c.txt 0", "E:\\tree\\zeta 1"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.depth);
    OMKFileSystem node;
    EXPECT_EQ(node.scan("E:\\tree", c.depth), 0);
    EXPECT_EQ(flatten(node), c.tree);
  }
}

TEST_F(FileSystemTest, ScanOfAFileAndOfNothing) {
  OMKFileSystem file;
  // The depth of 3 has no effect on a file, which has no children to open.
  EXPECT_EQ(file.scan("E:\\TREE\\A.TXT", 3), 0);  // found without regard to case
  EXPECT_EQ(file.kind(), OMKFileSystem::PLAIN);
  EXPECT_TRUE(file.children().empty());

  OMKFileSystem missing;
  EXPECT_EQ(missing.scan("E:\\tree\\nothing", 0), 450904);
  // A failed scan leaves the node without a path, and the code it returns is also the one recorded
  // in the error state.
  EXPECT_EQ(missing.path(), "");
  EXPECT_EQ(getErrorState()->lastCode, 450904);

  OMKFileSystem noMedium;
  // The slot gives F: a drive letter without a medium; scanning its root answers the same code as
  // a path that does not exist.
  machine.slot('F');
  EXPECT_EQ(noMedium.scan("F:\\", 0), 450904);
}

TEST_F(FileSystemTest, UnreadableFolderFailsItsOwnScanOnly) {
  // The superuser could still list the folder, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::permissions(drive + "/tree/Sub", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::remove);
  OMKFileSystem sub;
  EXPECT_EQ(sub.scan("E:\\tree\\Sub", 1), 450903);

  OMKFileSystem tree;  // the failing child is left out, the parent succeeds
  EXPECT_EQ(tree.scan("E:\\tree", 1), 0);
  // Sub is missing altogether instead of appearing as an empty folder. Depth 1 matters, since
  // depth 0 does not ask for the entries inside Sub.
  EXPECT_EQ(flatten(tree), (std::vector<std::string>{"E:\\tree 1", "E:\\tree\\a.txt 0", "E:\\tree\\zeta 1"}));
  // The permissions are given back so that the tree can be listed and deleted later. The checks
  // above are EXPECTs, which do not leave the test, so this line is reached even when one fails.
  fs::permissions(drive + "/tree/Sub", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(FileSystemTest, FileList) {
  OMKFileSystem tree;
  // A failed scan must stop the test here, because the fixed indexes below rely on the children
  // being a.txt, Sub and zeta in that order.
  ASSERT_EQ(tree.scan("E:\\tree", 5), 0);
  const OMKFileSystem &sub = *tree.children()[1];
  const OMKFileSystem &zeta = *tree.children()[2];
  const OMKFileSystem &file = *tree.children()[0];

  const struct {
    const char *name;
    const OMKFileSystem *node;
    // False asks for the files directly inside the node, true for the node's own path if it holds
    // a file. Sub yields only itself, although its subfolder "deeper" holds a file as well.
    bool asFolder;
    std::vector<std::string> expected;
  } kCases[] = {
      {"files of a folder", &tree, false, {"E:\\tree\\a.txt"}},
      {"folder with a file", &tree, true, {"E:\\tree"}},
      {"folder with a file and a subfolder", &sub, true, {"E:\\tree\\Sub"}},
      {"empty folder", &zeta, true, {}},
      {"plain entry", &file, false, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    // The entry put in beforehand shows that getFileList appends to the vector; it is taken off
    // again before the comparison.
    std::vector<std::string> out = {"kept"};
    EXPECT_EQ(c.node->getFileList(c.asFolder, out), 0);
    out.erase(out.begin());
    EXPECT_EQ(out, c.expected);
  }

  // A folder that holds only subfolders is not a certificate folder.
  fs::remove(drive + "/tree/a.txt");
  // A new node is scanned because "tree" still describes the folder as it was before a.txt was
  // removed.
  OMKFileSystem folders;
  ASSERT_EQ(folders.scan("E:\\tree", 0), 0);
  std::vector<std::string> out;
  EXPECT_EQ(folders.getFileList(true, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(FileSystemTest, MakeDirectoryCreatesEveryLevel) {
  OMKFileSystem files;
  EXPECT_EQ(files.makeDirectory("E:\\NPKI\\yessign\\USER\\cn=x"), 0);
  EXPECT_TRUE(fs::is_directory(drive + "/NPKI/yessign/USER/cn=x"));
  // This file serves as a marker: it survives the second call only if the existing folders are
  // reused and not made anew.
  std::ofstream(drive + "/NPKI/yessign/USER/cn=x/signCert.der") << "kept";

  // Existing levels (spelled in another case, with the other separator) are fine.
  EXPECT_EQ(files.makeDirectory("E:/npki/YESSIGN\\user\\cn=x\\next"), 0);
  // Looking under the original spelling shows that "next" went into the existing folders and not
  // into a second tree named "npki".
  EXPECT_TRUE(fs::is_directory(drive + "/NPKI/yessign/USER/cn=x/next"));
  EXPECT_TRUE(fs::exists(drive + "/NPKI/yessign/USER/cn=x/signCert.der"));
  EXPECT_EQ(getErrorState()->lastCode, 0);
}

TEST_F(FileSystemTest, MakeDirectoryNeverMakesTheDriveRoot) {
  // The medium was pulled out after the listing; the certificate folders join a root that ends in
  // "\" with "\NPKI", so the doubled separator leaves "E:\" as a prefix of its own.
  fs::remove_all(drive);
  OMKFileSystem files;
  EXPECT_EQ(files.makeDirectory("E:\\\\NPKI\\yessign\\USER"), 0);
  // The call answers 0 even with the drive folder gone, so only this look at the host shows that
  // the root was not created.
  EXPECT_FALSE(fs::exists(drive));
}

TEST_F(FileSystemTest, MakeDirectoryRefusesWhatItsBufferCannotHold) {
  // Components of Hangul syllables: one UTF-16 character, three bytes each.
  const auto hangul = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\xea\xb0\x80";
    return text;
  };
  // "E:\" + 4 components of 60 characters + their separators = 246 characters.
  std::string path = "E:";
  // Four components are used because one long name would not fit the host: 60 syllables take 180
  // bytes, and Linux file systems commonly limit a name to 255 bytes.
  for (int i = 0; i < 4; ++i) path += "\\" + hangul(60);
  const std::string fits = path + "\\" + hangul(7);     // 254 characters, 754 bytes
  // The limit counts UTF-16 characters, not bytes: 246 + 1 separator + 8 = 255 is accepted and one
  // more is refused, although the accepted paths are far longer than 255 bytes in UTF-8.
  const std::string longest = path + "\\" + hangul(8);  // 255 characters
  const std::string over = path + "\\" + hangul(9);     // 256 characters

  OMKFileSystem files;
  EXPECT_EQ(files.makeDirectory(fits), 0);
  EXPECT_EQ(files.makeDirectory(longest), 0);
  std::string host = drive;
  for (int i = 0; i < 4; ++i) host += "/" + hangul(60);
  EXPECT_TRUE(fs::is_directory(host + "/" + hangul(8)));

  // The folders made by the two successful calls must go first, or the check that nothing was made
  // would find them.
  fs::remove_all(drive + "/" + hangul(60));
  EXPECT_EQ(files.makeDirectory(over), 450004);
  EXPECT_EQ(getErrorState()->lastMessage, "Fail to encode widechar");
  EXPECT_FALSE(fs::exists(drive + "/" + hangul(60)));  // nothing made along the way

  // The byte 0xff cannot occur in UTF-8. The valid level "bad" stands before it, so its absence
  // afterwards shows that the whole path is converted before the first folder is created.
  EXPECT_EQ(files.makeDirectory("E:\\bad\\\xff"), 450004);
  EXPECT_FALSE(fs::exists(drive + "/bad"));
}

TEST_F(FileSystemTest, RemoveDirectoryOnlyWhenEmpty) {
  OMKFileSystem files;
  EXPECT_EQ(files.removeDirectory("E:\\tree\\zeta"), 0);
  EXPECT_FALSE(fs::exists(drive + "/tree/zeta"));
  // A folder with contents and a folder that does not exist give the same code, so a caller cannot
  // tell them apart by it.
  EXPECT_EQ(files.removeDirectory("E:\\tree\\Sub"), 450906);
  EXPECT_TRUE(fs::exists(drive + "/tree/Sub/b.txt"));
  EXPECT_EQ(files.removeDirectory("E:\\tree\\gone"), 450906);
  EXPECT_EQ(getErrorState()->lastMessage, "Fail to remove directory");
}

}  // namespace
