// ommica upload and download against a real omk-relay: what the user is told when the code cannot
// be printed, when the arguments cannot be a code or a relay, and when the relay is busy.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "machine_profile.h"
#include "ommica_program.h"
#include "platform/sockets.h"
#include "relay_process.h"

namespace {

using omk::test::ProgramResult;
using omk::test::runOmmica;
using omk::test::buildTreePath;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;

class OmmicaRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
    machine_.drive('E', "removable");
    folder_ = machine_.home() + "/set";
    const std::string make = "'" + buildTreePath("tools/omk-fixture/omk-fixture") + "' --dir '" + folder_ +
                             "' --password 'pass1234!' --key-cache '" + buildTreePath("fixture-keys") + "' > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::ofstream(machine_.home() + "/password") << "pass1234!\n";
  }

  std::string upload(const std::string &url, const std::string &more = "") const {
    return "upload --relay " + url + " '" + folder_ + "' " + more + " --password-stdin < '" + machine_.home() +
           "/password'";
  }

  omk::test::MachineProfile machine_;
  std::string folder_;
};

// The relay keeps the certificate once it has answered: a code that cannot reach standard output
// goes to standard error, and it is the code that brings the set back.
TEST_F(OmmicaRelay, AnUploadWhoseCodeCannotBePrintedStillGivesTheCode) {
  omk::test::RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const ProgramResult up = runOmmica(upload(relay.url()) + " > /dev/full");
  EXPECT_EQ(up.status, 6) << up.err;
  EXPECT_NE(up.err.find("ommica upload: cannot write standard output"), std::string::npos) << up.err;
  std::smatch code;
  ASSERT_TRUE(std::regex_search(up.err, code, std::regex("authentication code: ([0-9]{12})\n"))) << up.err;

  const ProgramResult down = runOmmica("download --relay " + relay.url() + " --code " + code[1].str() + " --media 101");
  ASSERT_EQ(down.status, 0) << down.err << relay.log();
  // The medium's folder and where it lies on this host.
  std::smatch saved;
  ASSERT_TRUE(std::regex_search(down.out, saved, std::regex("^Saved into (E:\\\\NPKI\\\\.*)\nHost folder: (.*)\n$")))
      << down.out;
  const std::string host = saved[2].str();
  EXPECT_EQ(host.rfind(machine_.hostFolder('E') + "/NPKI/", 0), 0u) << host;
  EXPECT_TRUE(std::filesystem::is_regular_file(host + "/signCert.der")) << host;

  // The same download whose "Saved into" cannot be printed has still saved: the status says the
  // output was lost, not that the save failed.
  const ProgramResult second = runOmmica(upload(relay.url()));
  ASSERT_TRUE(std::regex_search(second.out, code, std::regex("Authentication code: ([0-9]{12})\n"))) << second.out;
  const ProgramResult lost =
      runOmmica("download --relay " + relay.url() + " --code " + code[1].str() + " --media 101 > /dev/full");
  EXPECT_EQ(lost.status, 6) << lost.err;
  EXPECT_NE(lost.err.find("ommica download: cannot write standard output"), std::string::npos) << lost.err;
}

// Arguments that cannot be an authentication code or a relay address are usage errors, refused
// before anything is sent.
TEST_F(OmmicaRelay, CodesAndAddressesThatCannotBeAreRefusedBeforeSending) {
  omk::test::RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string port = std::to_string(relay.port());
  const struct {
    std::string url;
    std::string code;
    const char *says;
  } kCases[] = {
      {relay.url(), "12", "exactly 12 digits"},
      {relay.url(), "abcdefabcdef", "exactly 12 digits"},
      {relay.url(), "1234567890123", "exactly 12 digits"},
      {relay.url(), "12345678901a", "exactly 12 digits"},
      {relay.url(), "'12345678901 '", "exactly 12 digits"},
      {"htp://127.0.0.1:" + port, "", "not an http:// or https:// URL"},
      {"127.0.0.1:" + port, "", "not an http:// or https:// URL"},
      {"http://", "", "not an http:// or https:// URL"},
      {"http://:" + port, "", "not an http:// or https:// URL"},
      {"http://127.0.0.1:0", "", "not an http:// or https:// URL"},
      {"http://127.0.0.1:99999", "", "not an http:// or https:// URL"},
      {"http://127.0.0.1:" + port + "x", "", "not an http:// or https:// URL"},
      {"'http://127.0.0.1:" + port + "/a b'", "", "not an http:// or https:// URL"},
  };
  const std::string logBefore = relay.log();
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.url + " " + c.code);
    const ProgramResult run = runOmmica(upload(c.url, c.code.empty() ? "" : "--code " + c.code));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The command's own usage, not the whole help.
    EXPECT_NE(run.err.find("Usage: ommica upload --relay URL"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Commands:"), std::string::npos) << run.err;
  }
  const ProgramResult download = runOmmica("download --relay htp://x --code 123456789012 --media 0");
  EXPECT_EQ(download.status, 2) << download.err;
  EXPECT_EQ(relay.log(), logBefore);

  // An upper-case scheme is an address all the same.
  const ProgramResult named = runOmmica(upload("HTTP://127.0.0.1:" + port, "--code 123456789012"));
  EXPECT_EQ(named.status, 0) << named.err << relay.log();
}

// Every way the exchange can fail keeps the step's code and says which way it was.
TEST_F(OmmicaRelay, TransportFailuresSayWhichTheyWere) {
  omk::test::RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  omk::test::RelayProcess stopped;
  ASSERT_TRUE(stopped.running()) << stopped.log();
  const std::string stoppedUrl = stopped.url();
  stopped.stop(SIGTERM);
  // A listener whose connections are taken by the system and never answered.
  uint16_t silentPort = 0;
  const int quiet = platform::tcpListen("127.0.0.1", 0, &silentPort);
  ASSERT_GE(quiet, 0);

  const struct {
    std::string url;
    const char *words;
  } kCases[] = {
      {stoppedUrl, "connection refused"},
      {"https://127.0.0.1:" + std::to_string(relay.port()), "TLS: "},
      {relay.url() + "/elsewhere", "HTTP 404 "},
      {"http://no-such-host.invalid", "the host name does not resolve"},
      {"http://127.0.0.1:" + std::to_string(silentPort), "no answer in 20 s"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.url);
    const ProgramResult run = runOmmica(upload(c.url));
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("ommica upload: cannot upload: cannot reach the relay or trust its certificate: " +
                           std::string(c.words)),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" (450108)\n"), std::string::npos) << run.err;
  }
  platform::socketClose(quiet);
}

// A relay whose store is down answers "try again later": a relay condition (7), not a refusal of
// the certificate (5); its words and code are kept.
TEST_F(OmmicaRelay, ABusyRelayIsARelayCondition) {
  omk::test::RelayProcess relay({"--store", "redis://127.0.0.1:1"});
  ASSERT_TRUE(relay.running()) << relay.log();
  const ProgramResult up = runOmmica(upload(relay.url()));
  EXPECT_EQ(up.status, 7) << up.err;
  EXPECT_NE(up.err.find("(470010)\n"), std::string::npos) << up.err;
  EXPECT_EQ(up.out, "");
}

}  // namespace
