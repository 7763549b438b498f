// ommica upload and download as a user runs them, against a relay played by the test: the code
// printed by the upload brings the set back into a medium.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "OMKUtil.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "ommica_program.h"
#include "plain_set.h"
#include "platform/paths.h"
#include "scripted_relay.h"

namespace {

using omk::test::runOmmica;
using omk::test::ScriptedRelay;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;
constexpr const char *kPassword = "pass1234!";

// Each test gets its own machine profile with a certificate set in a plain folder and two password
// files, one right and one wrong.
class OmmicaTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test starts without the relay's
    // key and certificate.
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
    folder_ = machine_.makeFolder("set");
    set_ = omk::test::plainNpkiSet(folder_, kPassword);
    std::ofstream(machine_.home() + "/password") << kPassword << "\n";
    std::ofstream(machine_.home() + "/wrong") << "wrong\n";
  }

  // The password comes from a file on standard input, and the quotes keep the paths whole for the
  // shell.
  std::string uploadCommand(const ScriptedRelay &relay) const {
    return "upload --relay " + relay.url() + " '" + folder_ + "' --password-stdin < '" + machine_.home() + "/password'";
  }

  omk::test::MachineProfile machine_;
  omk::fixture::CertificateSet set_;
  std::string folder_;
};

// A relay that keeps uploads by hash code and hands each out once.
ScriptedRelay::Service storingRelay(std::map<std::string, std::vector<uint8_t>> &stored) {
  // The map is captured by reference and used on the relay's thread. Declare it before the relay,
  // so that it is destroyed after that thread has been joined.
  return [&stored](const OMKMessage &request, OMKMessage &response) {
    std::string type, hash;
    request.getText(0, type);
    request.getText(2, hash);
    // Type "0" is an upload; any other type is taken as a pickup.
    if (type == "0") {
      const auto pfx = request.view(3);
      stored[hash].assign(pfx.begin(), pfx.end());
    } else if (stored.count(hash) != 0) {
      response.setBytes(2, stored[hash]);
      // Forgetting the entry makes the second pickup of the same code end in the 404 branch.
      stored.erase(hash);
    } else {
      response.setInt(3, 404);
      response.setText(4, "unknown code");
    }
  };
}

TEST_F(OmmicaTransfer, UploadPrintsACodeThatDownloadRedeemsIntoAMedium) {
  std::map<std::string, std::vector<uint8_t>> stored;
  ScriptedRelay relay(kPkiDir, storingRelay(stored));
  const omk::test::ProgramResult up = runOmmica(uploadCommand(relay));
  ASSERT_EQ(up.status, 0) << up.out;
  std::smatch code;
  // The line end right after the group pins the code to exactly 12 digits.
  ASSERT_TRUE(std::regex_search(up.out, code, std::regex("Authentication code: ([0-9]{12})\n"))) << up.out;
  EXPECT_EQ(up.out.find(kPassword), std::string::npos);
  EXPECT_EQ(stored.size(), 1u);

  const omk::test::ProgramResult down = runOmmica("download --relay " + relay.url() + " --code " + code[1].str() + " --media 0");
  ASSERT_EQ(down.status, 0) << down.out;
  std::smatch saved;
  ASSERT_TRUE(std::regex_search(down.out, saved, std::regex("Saved into (.*)\n"))) << down.out;
  std::string host;
  // The program prints the path in its own form, which has to be turned into a host path before
  // the file can be opened.
  ASSERT_TRUE(platform::hostPath(saved[1].str(), host));
  std::ifstream in(host + "/signCert.der", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, set_.signCertificate);

  // Handed out once.
  const omk::test::ProgramResult again =
      runOmmica("download --relay " + relay.url() + " --code " + code[1].str() + " --media 0");
  EXPECT_EQ(again.status, 5) << again.err;  // refused by the relay, in its own words
  EXPECT_NE(again.err.find("ommica download: cannot download: "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find(": unknown code (404)\n"), std::string::npos) << again.err;
}

// Status 2 stands for arguments that cannot be used: no relay, a password on the command line, an
// empty standard input, a download without a code. Status 4 is the wrong password. In the
// `--secure` row the backslash keeps the shell from expanding the dollar sign, so the program
// receives `0$pass1234!`.
TEST_F(OmmicaTransfer, RefusedInputsSendNothing) {
  std::map<std::string, std::vector<uint8_t>> stored;
  ScriptedRelay relay(kPkiDir, storingRelay(stored));
  const struct {
    std::string arguments;
    int status;
  } cases[] = {
      {"upload '" + folder_ + "' --password-stdin < /dev/null", 2},
      {"upload --relay " + relay.url() + " '" + folder_ + "' --password " + kPassword, 2},
      {"upload --relay " + relay.url() + " '" + folder_ + "' --password-stdin < /dev/null", 2},
      {"upload --relay " + relay.url() + " '" + folder_ + "' --secure 0\\$" + kPassword, 2},
      {"upload --relay " + relay.url() + " '" + folder_ + "' --code 111122223333 --password-stdin < '" + machine_.home() +
           "/wrong'", 4},
      {"download --relay " + relay.url() + " --media 0", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(runOmmica(c.arguments).status, c.status);
  }
  // Counts only posts to the service path; a fetch of the relay certificate would not show here.
  EXPECT_EQ(relay.serviceRequests(), 0);
}

}  // namespace
