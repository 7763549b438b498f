// A download through a real omk-relay never loses the certificate: what cannot be saved is refused
// before the relay hands it out, and what was handed out but could not be saved waits in the
// pending folder until the same download saves it, without the relay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "OMKIPCDownload.h"
#include "OMKICertificate.h"
#include "OMKPendingDownload.h"
#include "OMKScriptHost.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "omk/vlt_bin.h"
#include "ommica_program.h"
#include "plain_set.h"
#include "platform/paths.h"
#include "relay_process.h"

namespace {

namespace fs = std::filesystem;
using omk::test::ProgramResult;
using omk::test::runOmmica;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;
constexpr const char *kPassword = "pass1234!";

std::string buildProgram(const std::string &relative) {
  const char *binary = std::getenv("OMK_BINARY_DIR");
  return std::string(binary != nullptr ? binary : ".") + "/" + relative;
}

// Times the relay handed a certificate out (its log has one line per request, without codes).
int handedOut(const omk::test::RelayProcess &relay) {
  const std::string log = relay.log();
  const std::regex line(" download 0 ");
  return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()));
}

// The host folder of the private folder's pending copies.
std::string pendingHostFolder() {
  char *folder = nullptr;
  std::string host;
  if (OMKPendingDownload().getFolder(&folder) == 0) platform::hostPath(folder, host);
  std::free(folder);
  return host;
}

std::vector<fs::path> entriesOf(const std::string &folder) {
  std::vector<fs::path> entries;
  if (!fs::is_directory(folder)) return entries;
  for (const auto &entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

class DownloadKeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
    ASSERT_TRUE(relay_.running()) << relay_.log();
    folder_ = machine_.makeFolder("set");
    set_ = omk::test::plainNpkiSet(folder_, kPassword);
    std::ofstream(machine_.home() + "/password") << kPassword << "\n";
    machine_.drive('E', "removable");
  }

  // Puts the set on the relay; its authentication code.
  std::string upload() {
    const ProgramResult up = runOmmica("upload --relay " + relay_.url() + " '" + folder_ + "' --password-stdin < '" +
                                       machine_.home() + "/password'");
    std::smatch code;
    EXPECT_TRUE(std::regex_search(up.out, code, std::regex("Authentication code: ([0-9]{12})"))) << up.err;
    return code.size() > 1 ? code[1].str() : std::string();
  }

  ProgramResult download(const std::string &code, int media) {
    return runOmmica("download --relay " + relay_.url() + " --code " + code + " --media " + std::to_string(media));
  }

  // The set's signing certificate as saved under a medium's host folder.
  bool savedUnder(const std::string &root) const {
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
      if (entry.path().filename() != "signCert.der") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes == set_.signCertificate) return true;
    }
    return false;
  }

  omk::test::RelayProcess relay_;
  omk::test::MachineProfile machine_;
  omk::fixture::CertificateSet set_;
  std::string folder_;
};

TEST_F(DownloadKeeping, RefusedCheckLeavesTheCodeGood) {
  const std::string code = upload();
  ASSERT_FALSE(code.empty());
  const std::string e = machine_.hostFolder('E');
  const struct {
    const char *what;
    const char *file;  // made a file on E: where a certificate folder goes; null: none
    int media;
    int status;
    const char *words;
  } kCases[] = {
      {"no such medium", nullptr, 150, 3, "no such medium"},
      {"the NPKI folder is a file", "NPKI", 101, 6, "E:\\NPKI"},
      {"the GPKI folder is a file", "GPKI", 101, 6, "E:\\GPKI\\Certificate"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.file != nullptr) std::ofstream(e + "/" + c.file) << "in the way";
    const ProgramResult refused = download(code, c.media);
    EXPECT_EQ(refused.status, c.status) << refused.err;
    EXPECT_NE(refused.err.find(c.words), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was fetched: the code is still good"), std::string::npos) << refused.err;
    if (c.file != nullptr) fs::remove(e + "/" + c.file);
  }
  EXPECT_EQ(handedOut(relay_), 0) << relay_.log();

  // The method set of a page below high integrity needs an elevated control for any medium but the
  // local disk; without one it refuses before the relay is asked.
  machine_.integrity("medium");
  {
    omk::script::Host page;
    page.getMediaList(1);
    ASSERT_EQ(page.OMKPCDownload(relay_.url().c_str()), 0);
    EXPECT_EQ(page.setAuthenticateCodeAndMediaID(code.c_str(), 101), -1);
  }
  EXPECT_EQ(handedOut(relay_), 0) << relay_.log();

  const ProgramResult saved = download(code, 101);
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(savedUnder(e));
  EXPECT_EQ(handedOut(relay_), 1);
}

TEST_F(DownloadKeeping, SaveFailingAfterThePickupIsFinishedFromThePendingCopy) {
  const std::string code = upload();
  ASSERT_FALSE(code.empty());
  // The medium's NPKI folder takes new folders, but the authority's folder below it is a file: the
  // save fails only once the certificate (and with it its authority) is known.
  const std::string e = machine_.hostFolder('E');
  fs::create_directories(e + "/NPKI");
  std::ofstream(e + "/NPKI/yessign") << "in the way";

  const ProgramResult failed = download(code, 101);
  EXPECT_EQ(failed.status, 6) << failed.err;
  EXPECT_NE(failed.err.find("kept; run the same download again once E:\\NPKI\\yessign\\USER\\"), std::string::npos)
      << failed.err;
  EXPECT_EQ(handedOut(relay_), 1) << relay_.log();

  // Exactly what the relay handed out, owner only, opened with the code like a fresh download.
  const std::vector<fs::path> kept = entriesOf(pendingHostFolder());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().find(code), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    omk::ScopedBin pkcs12;
    ASSERT_EQ(OMKPendingDownload().find(code.c_str(), pkcs12.get()), 0);
    OMKICertificate *opened = nullptr;
    ASSERT_EQ(OMKIPCDownload(nullptr).openPKCS12(code.c_str(), pkcs12.get(), &opened), 0);
    std::unique_ptr<OMKICertificate> certificate(opened);
    omk::ScopedBin der;
    ASSERT_EQ(certificate->getCertificateDER(der.get()), 0);
    EXPECT_EQ(std::vector<uint8_t>(der.bytes().begin(), der.bytes().end()), set_.signCertificate);
  }
  // Another code finds nothing there.
  {
    omk::ScopedBin none;
    EXPECT_EQ(OMKPendingDownload().find("000000000000", none.get()), 1);
  }

  // Fixed, and the relay gone: the same download saves the kept copy and leaves nothing behind.
  fs::remove(e + "/NPKI/yessign");
  relay_.stop(SIGTERM);
  const ProgramResult finished = download(code, 101);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_NE(finished.out.find("the relay was not asked"), std::string::npos) << finished.out;
  EXPECT_TRUE(savedUnder(e));
  EXPECT_TRUE(entriesOf(pendingHostFolder()).empty());
}

TEST(PendingDownload, CopiesExpireAfterADay) {
  omk::test::MachineProfile machine;
  const struct {
    const char *what;
    std::chrono::hours age;
    int found;
  } kCases[] = {
      {"fresh", std::chrono::hours(0), 0},
      {"23 hours old", std::chrono::hours(23), 0},
      {"25 hours old", std::chrono::hours(25), 1},
  };
  const std::string bytes = "PKCS#12 as received";
  omk::ScopedBin pkcs12;
  ASSERT_EQ(VLT_BIN_Set(pkcs12.get(), reinterpret_cast<const unsigned char *>(bytes.data()),
                        static_cast<uint32_t>(bytes.size())),
            0);
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    OMKPendingDownload pending;
    ASSERT_EQ(pending.keep("123412341234", pkcs12.get()), 0);
    const std::vector<fs::path> kept = entriesOf(pendingHostFolder());
    ASSERT_EQ(kept.size(), 1u);
    fs::last_write_time(kept[0], fs::file_time_type::clock::now() - c.age);
    omk::ScopedBin found;
    EXPECT_EQ(pending.find("123412341234", found.get()), c.found);
    if (c.found == 0) {
      EXPECT_EQ(std::string(found.bytes().begin(), found.bytes().end()), bytes);
      EXPECT_EQ(pending.discard("123412341234"), 0);
    }
    // Seen expired, or discarded: gone either way.
    EXPECT_TRUE(entriesOf(pendingHostFolder()).empty());
  }
}

// The README's try-it steps on a profile nobody wrote: HOME of its own, no OMMICA_HOME, no
// ~/NPKI yet (the default machine.conf links the local disk's NPKI folder there).
TEST(FreshDefaultProfile, TryItStepsWork) {
  if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
  omk::test::RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  omk::test::MachineProfile scratch;  // only for its temporary folder and the environment it restores
  const std::string first = scratch.makeFolder("first-home"), second = scratch.makeFolder("second-home");
  const char *savedHome = std::getenv("HOME");
  const std::string home = savedHome != nullptr ? savedHome : "";
  unsetenv("OMMICA_HOME");
  const auto run = [](const std::string &homeFolder, const std::string &arguments) {
    setenv("HOME", homeFolder.c_str(), 1);
    return runOmmica(arguments);
  };

  setenv("HOME", first.c_str(), 1);
  ASSERT_EQ(std::system(("'" + buildProgram("tools/omk-fixture/omk-fixture") + "' --local --password " + kPassword +
                         " > /dev/null")
                            .c_str()),
            0);
  ASSERT_TRUE(fs::is_directory(first + "/NPKI"));
  EXPECT_EQ(fs::status(first + "/NPKI").permissions() & fs::perms::all, fs::perms::owner_all);
  const ProgramResult listed = run(first, "list --media 0");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("valid"), std::string::npos) << listed.out;

  fs::path set;
  for (const auto &entry : fs::recursive_directory_iterator(first + "/NPKI")) {
    if (entry.path().filename() == "signCert.der") set = entry.path().parent_path();
  }
  ASSERT_FALSE(set.empty());
  std::ofstream(first + "/password") << kPassword << "\n";
  const ProgramResult up = run(first, "upload --relay " + relay.url() + " '" + set.string() + "' --password-stdin < '" +
                                          first + "/password'");
  std::smatch code;
  ASSERT_TRUE(std::regex_search(up.out, code, std::regex("Authentication code: ([0-9]{12})"))) << up.err;

  const ProgramResult down = run(second, "download --relay " + relay.url() + " --code " + code[1].str() + " --media 0");
  EXPECT_EQ(down.status, 0) << down.err;
  EXPECT_NE(down.out.find("Saved into C:\\Users\\"), std::string::npos) << down.out;
  const ProgramResult saved = run(second, "save --media 0 '" + set.string() + "'");
  EXPECT_EQ(saved.status, 0) << saved.err;
  const ProgramResult listedThere = run(second, "list --media 0");
  EXPECT_NE(listedThere.out.find("valid"), std::string::npos) << listedThere.out;
  EXPECT_TRUE(fs::exists(second + "/NPKI"));

  if (savedHome != nullptr) setenv("HOME", home.c_str(), 1);
}

}  // namespace
