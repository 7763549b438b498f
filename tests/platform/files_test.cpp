#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
