#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OMKErrorState.h"
#include "OMKFileSystem.h"
#include "machine_profile.h"

namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// E:\src\config holds a few files and a subfolder; E:\dst is the destination.
class CopyTest : public testing::Test {
 protected:
  void SetUp() override {
    machine.drive('E', "removable");
    drive = machine.hostFolder('E');
    fs::create_directories(drive + "/src/config/sub");
    fs::create_directories(drive + "/dst");
    // More than one 512-byte piece, with every byte value.
    for (int i = 0; i < 1300; ++i) big += static_cast<char>(i * 7 % 256);
    std::ofstream(drive + "/src/config/big.bin", std::ios::binary) << big;
    std::ofstream(drive + "/src/config/ommica.cfg") << "LogLevel=1\n";
    std::ofstream(drive + "/src/config/sub/policy.tbl") << "table";
    std::ofstream(drive + "/src/config/empty.txt");
  }

  omk::test::MachineProfile machine;
  std::string drive;
  std::string big;
};

TEST_F(CopyTest, CopiesAFolderTree) {
  OMKFileSystem files;
  EXPECT_EQ(files.copy("E:\\src\\config", "E:\\dst"), 0);
  EXPECT_EQ(contentOf(drive + "/dst/config/big.bin"), big);
  EXPECT_EQ(contentOf(drive + "/dst/config/ommica.cfg"), "LogLevel=1\n");
  EXPECT_EQ(contentOf(drive + "/dst/config/sub/policy.tbl"), "table");
  EXPECT_TRUE(fs::exists(drive + "/dst/config/empty.txt"));
  EXPECT_EQ(fs::file_size(drive + "/dst/config/empty.txt"), 0u);
  EXPECT_EQ(getErrorState()->lastCode, 0);

  // A single file lands under its own name; an existing copy is replaced.
  std::ofstream(drive + "/dst/big.bin") << "older and longer than nothing";
  EXPECT_EQ(files.copy("E:\\src\\config\\big.bin", "E:\\dst"), 0);
  EXPECT_EQ(contentOf(drive + "/dst/big.bin"), big);
}

TEST_F(CopyTest, AFileCopiedOntoItselfStaysWhole) {
  OMKFileSystem files;
  // The same file under another spelling, and a folder copied into the folder it is in.
  EXPECT_EQ(files.copyFile("E:\\src\\config\\big.bin", "e:/SRC/config//BIG.BIN"), 0);
  EXPECT_EQ(files.copy("E:\\src\\config", "E:\\src"), 0);
  EXPECT_EQ(contentOf(drive + "/src/config/big.bin"), big);
  EXPECT_EQ(contentOf(drive + "/src/config/ommica.cfg"), "LogLevel=1\n");
  EXPECT_EQ(contentOf(drive + "/src/config/sub/policy.tbl"), "table");
}

TEST_F(CopyTest, RefusesSourceControlFolders) {
  fs::create_directories(drive + "/src/.svn");
  fs::create_directories(drive + "/src/CVS");
  OMKFileSystem files;
  for (const char *name : {"E:\\src\\.svn", "E:\\src\\CVS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.copy(name, "E:\\dst"), -1);
    EXPECT_EQ(getErrorState()->lastCode, 450907);
  }
  EXPECT_TRUE(fs::is_empty(drive + "/dst"));

  // A folder holding one stops there: entries before it are copied, entries after it are not.
  fs::create_directories(drive + "/src/config/.svn");
  EXPECT_EQ(files.copy("E:\\src\\config", "E:\\dst"), 450908);
  EXPECT_EQ(getErrorState()->codeHistory.substr(getErrorState()->codeHistory.size() - 14),
            "450907\n450908\n");
  EXPECT_EQ(getErrorState()->lastMessage, "Fail to copy file");
  EXPECT_TRUE(fs::is_directory(drive + "/dst/config"));
  EXPECT_FALSE(fs::exists(drive + "/dst/config/big.bin"));  // "big.bin" sorts after ".svn"
}

TEST_F(CopyTest, MissingSourcesAndDestinations) {
  OMKFileSystem files;
  EXPECT_EQ(files.copy("E:\\src\\nothing", "E:\\dst"), 450904);

  // copyFile records nothing of its own.
  setError(getErrorState(), 1);
  EXPECT_EQ(files.copyFile("E:\\src\\nothing", "E:\\dst\\x"), -1);
  EXPECT_EQ(files.copyFile("E:\\src\\config\\ommica.cfg", "E:\\no\\such\\folder\\x"), -1);
  EXPECT_EQ(getErrorState()->lastCode, 1);
  EXPECT_FALSE(fs::exists(drive + "/dst/x"));

  EXPECT_EQ(files.copyDirectory("E:\\src\\nothing", "E:\\dst\\made"), 450903);
  EXPECT_EQ(files.copyDirectory("E:\\src\\config", "E:\\no\\such\\folder"), 450905);
}

TEST_F(CopyTest, FailedReadLeavesNoCopyBehind) {
  // A folder opened as a file can be opened but not read.
  OMKFileSystem files;
  EXPECT_EQ(files.copyFile("E:\\src\\config\\sub", "E:\\dst\\sub.copy"), -1);
  EXPECT_EQ(getErrorState()->lastCode, 450909);
  EXPECT_FALSE(fs::exists(drive + "/dst/sub.copy"));
}

}  // namespace
