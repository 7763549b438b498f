// A certificate moves between two machine profiles through a real omk-relay, over http and over
// https: the set made by omk-fixture in the first profile gets a new password, goes up under the
// code ommica prints, and comes down into the second profile's local disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "machine_profile.h"
#include "ommica_program.h"
#include "relay_process.h"

namespace {

namespace fs = std::filesystem;
using omk::test::ProgramResult;
using omk::test::runOmmica;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;
const char *const kParts[] = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key"};

std::string fileText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one folder below root that holds a signCert.der (empty when none).
fs::path setFolder(const std::string &root) {
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "signCert.der") return entry.path().parent_path();
  }
  return {};
}

// Runs a program of the build tree in a profile.
int runIn(const std::string &home, const std::string &command, ProgramResult *result = nullptr) {
  setenv("OMMICA_HOME", home.c_str(), 1);
  const ProgramResult run = runOmmica(command);
  if (result != nullptr) *result = run;
  return run.status;
}

class RelayEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
  }
  omk::test::MachineProfile first_;
  omk::test::MachineProfile second_;
};

TEST_P(RelayEndToEnd, SetMovesBetweenProfilesUnderAOneTimeCode) {
  const bool https = GetParam();
  const std::string tls =
      https ? "tls-certificate = " + kPkiDir + "/relay.pem\ntls-key = " + kPkiDir + "/relay.key\n" : std::string();
  omk::test::RelayProcess relay({}, tls);
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string url = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(relay.port());

  const char *binary = std::getenv("OMK_BINARY_DIR");
  const std::string fixture = std::string(binary != nullptr ? binary : ".") + "/tools/omk-fixture/omk-fixture";
  setenv("OMMICA_HOME", first_.home().c_str(), 1);
  ASSERT_EQ(std::system(("'" + fixture + "' --local --password old1234! > /dev/null").c_str()), 0);
  const fs::path source = setFolder(first_.home());
  ASSERT_FALSE(source.empty());
  std::ofstream(first_.home() + "/passwords") << "old1234!\nnew5678!ab\n";
  ASSERT_EQ(runIn(first_.home(), "passwd '" + source.string() + "' --password-stdin --write < '" + first_.home() +
                                     "/passwords'"),
            0);
  std::ofstream(first_.home() + "/password") << "new5678!ab\n";

  ProgramResult up;
  ASSERT_EQ(runIn(first_.home(), "upload --relay " + url + " '" + source.string() + "' --password-stdin < '" +
                                     first_.home() + "/password'", &up),
            0)
      << up.out << relay.log();
  std::smatch code;
  ASSERT_TRUE(std::regex_search(up.out, code, std::regex("Authentication code: ([0-9]{12})"))) << up.out;

  ProgramResult down;
  ASSERT_EQ(runIn(second_.home(), "download --relay " + url + " --code " + code[1].str() + " --media 0", &down), 0)
      << down.out << relay.log();
  const fs::path target = setFolder(second_.home());
  ASSERT_FALSE(target.empty()) << down.out;
  for (const char *part : kParts) {
    SCOPED_TRACE(part);
    EXPECT_EQ(fileText(target / part), fileText(source / part));
  }
  EXPECT_EQ(runIn(second_.home(), "verify '" + target.string() + "' --password-stdin < '" + first_.home() + "/password'"), 0);

  // Handed out once; a code never uploaded finds nothing either.
  EXPECT_EQ(runIn(second_.home(), "download --relay " + url + " --code " + code[1].str() + " --media 0"), 5);
  EXPECT_EQ(runIn(second_.home(), "download --relay " + url + " --code 000000000000 --media 0"), 5);
  EXPECT_NE(relay.log().find(" download 470008 "), std::string::npos) << relay.log();
}

INSTANTIATE_TEST_SUITE_P(Schemes, RelayEndToEnd, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Https" : "Http"; });

}  // namespace
