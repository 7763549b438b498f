/*
 * Checks the file functions that take Windows paths, against a host folder that stands for drive
 * C. The library is called with drive-letter paths, while setup and checks go straight to the host
 * through std::filesystem and streams, so an error in the path mapping cannot hide itself. The
 * tests cover reading, writing, file status, size limits, failed writes and directory listing.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VortaAcIO.h"
#include "machine_profile.h"
#include "omk/vlt_bin.h"

namespace fs = std::filesystem;

namespace {

// Reads through the host path in binary mode, without the library under test.
std::string readHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory iteration has no defined order, so the names are sorted before they are compared.
std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int writeText(const char *path, const std::string &text) {
  omk::ScopedBin bin;
  VLT_BIN_Set(bin.get(), reinterpret_cast<const unsigned char *>(text.data()), static_cast<uint32_t>(text.size()));
  return VLT_File_WriteBin(path, bin.get());
}

// Each test gets a fixture object of its own. The folders NPKI, yessign and USER are created in
// exactly this spelling, which the tests then address in other letter cases.
class IoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = machine.hostFolder('C');
    fs::create_directories(c + "/NPKI/yessign/USER");
  }
  omk::test::MachineProfile machine;
  std::string c;
};

TEST_F(IoFilesTest, WriteReadAndStat) {
  // The pattern contains zero bytes and line breaks, so a write that stopped at a terminator or
  // translated line ends would not match.
  std::string der(70000, '\0');
  for (size_t i = 0; i < der.size(); ++i) der[i] = static_cast<char>(i * 7);
  // The folders are spelled differently here than on the host. The write must find the existing
  // ones; a second, lower-case tree would leave the host path below empty.
  ASSERT_EQ(writeText("C:\\npki\\YESSIGN\\user\\signCert.der", der), 0);
  EXPECT_EQ(readHost(c + "/NPKI/yessign/USER/signCert.der"), der);
  // A shorter write replaces the whole file, under the name it already has.
  ASSERT_EQ(writeText("c:/NPKI/yessign/USER/SIGNCERT.DER", "short"), 0);
  // A single entry shows that the upper-case write reused the existing file and kept its spelling.
  EXPECT_EQ(entries(c + "/NPKI/yessign/USER"), std::vector<std::string>{"signCert.der"});
  EXPECT_EQ(readHost(c + "/NPKI/yessign/USER/signCert.der"), "short");
  ASSERT_EQ(writeText("C:\\empty", ""), 0);

  omk::ScopedBin bin;
  ASSERT_EQ(VLT_File_ReadBin(bin.get(), "C:\\NPKI\\yessign\\USER\\signcert.der"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bin->value), bin->length), "short");
  ASSERT_EQ(VLT_File_ReadBin(bin.get(), "C:\\empty"), 0);
  EXPECT_EQ(bin->length, 0u);
  EXPECT_EQ(VLT_File_ReadBin(bin.get(), "C:\\missing"), VLT_ERR_IO_NOT_FOUND);
  EXPECT_NE(VLT_File_ReadBin(bin.get(), "C:\\NPKI"), 0) << "a folder";
  EXPECT_NE(VLT_File_ReadBin(bin.get(), "Q:\\x"), 0);

  const struct {
    const char *path;
    int result, kind;
  } rows[] = {{"C:\\NPKI", 0, VLT_FILE_KIND_DIRECTORY},
              {"C:\\npki\\yessign\\user\\signCert.der", 0, VLT_FILE_KIND_REGULAR},
              {"C:\\NPKI\\nothing", VLT_ERR_IO_NOT_FOUND, 0},
              {"Q:\\", VLT_ERR_IO_NOT_FOUND, 0}};
  // The kind is compared only for rows that succeed; a missing file or drive gives just the error
  // code.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    VLT_FILE_STAT st{};
    EXPECT_EQ(VLT_File_Stat(row.path, &st), row.result);
    if (row.result == 0) {
      EXPECT_EQ(st.kind, row.kind);
    }
  }
  VLT_FILE_STAT st{};
  ASSERT_EQ(VLT_File_Stat("C:\\NPKI\\yessign\\USER\\signCert.der", &st), 0);
  EXPECT_EQ(st.size, 5u);
}

// Only a regular file within the limit is read; everything else is refused before a byte is read,
// a pipe included (opening it for reading would wait for a writer).
TEST_F(IoFilesTest, ReadsOnlyRegularFilesWithinTheLimit) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the library reads it.
  std::ofstream(c + "/NPKI/five.der") << "12345";
  ASSERT_EQ(::mkfifo((c + "/NPKI/pipe.der").c_str(), 0600), 0);
  const std::string outside = machine.makeFolder("outside");
  std::ofstream(outside + "/secret.key") << "secret";
  // This link leads out of the drive folder and is reported as not found, although its target
  // exists. The relative link after it stays inside and is followed.
  fs::create_symlink(outside + "/secret.key", c + "/NPKI/out.key");
  fs::create_symlink("five.der", c + "/NPKI/in.der");
  // The limit is inclusive: five bytes pass with a maximum of 5 and fail with 4.
  const struct {
    const char *path;
    uint32_t maximum;
    int result;
  } rows[] = {
      {"C:\\npki\\FIVE.der", 5, 0},
      {"C:\\NPKI\\in.der", 5, 0},
      {"C:\\NPKI\\five.der", 4, VLT_ERR_IO_TOO_LONG},
      {"C:\\NPKI\\missing.der", 5, VLT_ERR_IO_NOT_FOUND},
      {"C:\\NPKI\\out.key", 100, VLT_ERR_IO_NOT_FOUND},
      {"C:\\NPKI", 100, VLT_ERR_IO_OPEN},
      {"C:\\NPKI\\pipe.der", 100, VLT_ERR_IO_OPEN},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    omk::ScopedBin bin;
    EXPECT_EQ(VLT_File_ReadBinMax(bin.get(), row.path, row.maximum), row.result);
    // Refused reads must leave the buffer empty, so the value pointer is used only when there is a
    // length.
    const std::string read = bin->length != 0 ? std::string(reinterpret_cast<char *>(bin->value), bin->length) : "";
    EXPECT_EQ(read, row.result == 0 ? "12345" : "");
  }
}

TEST_F(IoFilesTest, FailedWritesLeaveNothingBehind) {
  std::ofstream(c + "/NPKI/keep.der") << "old content";
  // A missing parent folder is an error and is not created on the way.
  EXPECT_NE(writeText("C:\\missing\\x.der", "x"), 0);
  EXPECT_FALSE(fs::exists(c + "/missing"));
  EXPECT_NE(writeText("C:\\NPKI\\yessign", "x"), 0) << "a folder is not replaced";
  EXPECT_TRUE(fs::is_directory(c + "/NPKI/yessign/USER"));
  EXPECT_NE(writeText("Q:\\x.der", "x"), 0);

  // The disk fills up in the middle of the write: the old file stays whole, no partial file remains.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit returns an error instead of ending the process.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = writeText("C:\\NPKI\\keep.der", std::string(100000, 'n'));
  // The limit is restored before the result is checked, because it holds for the whole process and
  // would break later tests and their output.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(rc, VLT_ERR_IO_WRITE);
  EXPECT_EQ(readHost(c + "/NPKI/keep.der"), "old content");
  // The listing would also reveal a temporary file under another name.
  EXPECT_EQ(entries(c + "/NPKI"), (std::vector<std::string>{"keep.der", "yessign"}));
}

TEST_F(IoFilesTest, DirectoryListingOrder) {
  // The files are created out of order. The expected listing ignores case after the two dot
  // entries: plain byte order would put B and SignCert.der ahead of a.
  for (const char *name : {"signPri.key", "SignCert.der", "kmCert.der", "B", "a"}) std::ofstream(c + "/NPKI/" + name);
  // Zero is the failure value, as the refused calls at the end of this test show.
  const intptr_t dir = VLT_File_OpenDIR("c:\\npki");
  ASSERT_NE(dir, 0);
  std::vector<std::string> names;
  while (const char *name = VLT_File_ReadDIR(dir)) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "B", "kmCert.der", "SignCert.der", "signPri.key", "yessign"}));
  EXPECT_EQ(VLT_File_ReadDIR(dir), nullptr) << "stays at the end";
  VLT_File_CloseDIR(dir);
  EXPECT_EQ(VLT_File_ReadDIR(dir), nullptr) << "a closed handle reads nothing";
  // Closing the same handle a second time must do no harm.
  VLT_File_CloseDIR(dir);

  EXPECT_EQ(VLT_File_OpenDIR("C:\\missing"), 0);
  EXPECT_EQ(VLT_File_OpenDIR("C:\\NPKI\\a"), 0) << "a file";
  EXPECT_EQ(VLT_File_OpenDIR("F:\\"), 0);
  EXPECT_EQ(VLT_File_OpenDIR(nullptr), 0);
}

}  // namespace
