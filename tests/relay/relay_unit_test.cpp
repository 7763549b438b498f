// The relay's parts that need no server: settings, paths, the signer check, item sealing and the
// pepper file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ItemCrypto.h"
#include "RelayConfig.h"
#include "RelayStore.h"
#include "Route.h"
#include "RequestReader.h"

namespace {

using namespace omk::relay;

struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "omk-relay-unit-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

TEST(RelayConfig, CommandLineOverridesTheFile) {
  TempFolder dir;
  std::ofstream(dir.path + "/relay.conf") << "# comment\n; another\n\nlisten = 0.0.0.0:9000\nstore = redis://h:1\n"
                                             "expiry = 30\nbase-path = /relay/\nfailure-burst=2\n";
  RelayConfig config;
  std::string error;
  ASSERT_EQ(CommandLineAction::Run,
            parseCommandLine({"--config", dir.path + "/relay.conf", "--listen=[::1]:0", "--data", "/srv"}, config, error))
      << error;
  EXPECT_EQ("::1", config.listenHost);
  EXPECT_EQ(0, config.listenPort);
  EXPECT_EQ("redis://h:1", storeUrl(config));
  EXPECT_EQ(30u, config.expirySeconds);
  EXPECT_EQ(2u, config.failureBurst);
  EXPECT_EQ("/relay", config.basePath);
  EXPECT_EQ("/srv/relay.pepper", pepperPath(config));
  RelayConfig defaults;
  defaults.dataDir = "d";
  EXPECT_EQ("sqlite:d/relay.db", storeUrl(defaults));
}

TEST(RelayConfig, BadInputIsRefusedWithItsReason) {
  TempFolder dir;
  std::ofstream(dir.path + "/bad.conf") << "expiry = 10\nno equals sign\n";
  const struct {
    std::vector<std::string> args;
    CommandLineAction action;
    const char *reason;
  } cases[] = {
      {{"--help"}, CommandLineAction::Help, ""},
      {{"--version"}, CommandLineAction::Version, ""},
      {{"--frobnicate"}, CommandLineAction::Fail, "unknown option"},
      {{"--listen"}, CommandLineAction::Fail, "needs a value"},
      {{"--listen", "8080"}, CommandLineAction::Fail, "ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:65536"}, CommandLineAction::Fail, "ADDRESS:PORT"},
      {{"--config", dir.path + "/missing.conf"}, CommandLineAction::Fail, "cannot read"},
      {{"--config", dir.path + "/bad.conf"}, CommandLineAction::Fail, "bad.conf:2: expected key = value"},
      {{"--", "--help"}, CommandLineAction::Fail, "unknown option"},  // an operand, which the relay takes none of
      {{"--store=sqlite:/x", "--listen="}, CommandLineAction::Fail, "ADDRESS:PORT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    RelayConfig config;
    std::string error;
    EXPECT_EQ(c.action, parseCommandLine(c.args, config, error));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
  const struct {
    const char *key, *value, *reason;
  } values[] = {
      {"expiry", "0", "from 1"}, {"expiry", "ten", "whole number"}, {"max-body", "99999999999", "whole number"},
      {"base-path", "relay", "start with"}, {"colour", "blue", "unknown setting"},
  };
  for (const auto &v : values) {
    SCOPED_TRACE(v.key);
    RelayConfig config;
    std::string error;
    EXPECT_FALSE(setConfigValue(config, v.key, v.value, error));
    EXPECT_NE(std::string::npos, error.find(v.reason)) << error;
  }
}

TEST(RelayRoute, PathsWithExtensionsAndBase) {
  const struct {
    const char *path, *base;
    Route route;
  } cases[] = {
      {"/OMKService", "", Route::Service},
      {"/OMKService.jsp", "", Route::Service},
      {"/OMKServerCertificate", "", Route::Certificate},
      {"/OMKServerCertificate.do", "", Route::Certificate},
      {"/relay/OMKService.jsp", "/relay", Route::Service},
      {"/healthz", "/relay", Route::Health},
      {"/relay/healthz", "/relay", Route::Health},
      {"/OMKService", "/relay", Route::None},
      {"/OMKService.", "", Route::None},
      {"/OMKService.j/p", "", Route::None},
      {"/OMKServiceX", "", Route::None},
      {"/omkservice", "", Route::None},
      {"/", "", Route::None},
  };
  for (const auto &c : cases) EXPECT_EQ(c.route, routeOf(c.path, c.base)) << c.path << " under " << c.base;
}

TEST(RelayUploadCheck, SignerNameBeginsTheSignedText) {
  const std::string dn = "cn=Kim,o=Bank,c=kr";
  const std::string longDn = "cn=" + std::string(300, 'x');
  const struct {
    std::string name, text;
    bool begins;
  } cases[] = {
      {dn, dn + "Tue Dec 15 21:52:25 2026\n", true},
      {dn, dn, true},
      {dn, "cn=Kim,o=Bank,c=k", false},
      {dn, "cn=Lee,o=Bank,c=krTue", false},
      {dn, " " + dn, false},
      {longDn, longDn.substr(0, 255), true},   // a long name is all the 255 bytes hold
      {longDn, longDn.substr(0, 254), false},
      {"", "anything", false},
  };
  for (const auto &c : cases) EXPECT_EQ(c.begins, signerBeginsText(c.name, c.text)) << c.text;
}

TEST(RelayItemCrypto, SealedItemsOpenOnlyForTheirCodeAndPepper) {
  ItemCrypto crypto(omk::SecretBytes(32, 7));
  ItemCrypto other(omk::SecretBytes(32, 8));
  const std::string code(64, 'A');
  const std::vector<uint8_t> item = {1, 2, 3, 4, 5};
  std::vector<uint8_t> sealed;
  ASSERT_TRUE(crypto.seal(code, item, sealed));
  EXPECT_EQ(std::string::npos, std::string(sealed.begin(), sealed.end()).find("\x01\x02\x03\x04\x05"));

  omk::SecretBytes opened;
  ASSERT_TRUE(crypto.open(std::string(64, 'a'), sealed, opened));  // letter case of the code does not matter
  EXPECT_EQ(item, std::vector<uint8_t>(opened.begin(), opened.end()));
  EXPECT_FALSE(crypto.open(std::string(63, 'A') + "B", sealed, opened));
  EXPECT_FALSE(other.open(code, sealed, opened));
  for (size_t i : {size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::vector<uint8_t> changed = sealed;
    changed[i] ^= 1;
    EXPECT_FALSE(crypto.open(code, changed, opened)) << "byte " << i;
  }
  EXPECT_FALSE(crypto.open(code, std::vector<uint8_t>(27), opened));

  EXPECT_EQ(crypto.identifier(code), crypto.identifier(std::string(64, 'a')));
  EXPECT_NE(crypto.identifier(code), other.identifier(code));
  EXPECT_EQ(64u, crypto.identifier(code).size());
  EXPECT_EQ(std::string::npos, crypto.identifier(code).find(std::string(8, 'a')));
}

TEST(RelayPepper, MadePrivateOnceAndRefusedWhenOpen) {
  TempFolder dir;
  const std::string path = dir.path + "/relay.pepper";
  omk::SecretBytes first, second;
  std::string error;
  ASSERT_TRUE(loadOrCreatePepper(path, first, error)) << error;
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_TRUE(loadOrCreatePepper(path, second, error)) << error;
  EXPECT_EQ(first, second);
  EXPECT_EQ(32u, first.size());

  ::chmod(path.c_str(), 0604);
  EXPECT_FALSE(loadOrCreatePepper(path, second, error));
  EXPECT_NE(std::string::npos, error.find("chmod 600")) << error;
  ::chmod(path.c_str(), 0600);
  std::ofstream(path, std::ios::app) << "x";
  EXPECT_FALSE(loadOrCreatePepper(path, second, error));
  EXPECT_NE(std::string::npos, error.find("32 bytes")) << error;
}

TEST(RelayLimiter, BurstThenBlockedUntilTheBudgetRefills) {
  auto limiter = makeMemoryLimiter({10, 2});
  limiter->recordFailure("10.0.0.1");
  EXPECT_FALSE(limiter->blocked("10.0.0.1"));
  limiter->recordFailure("10.0.0.1");
  EXPECT_TRUE(limiter->blocked("10.0.0.1"));
  EXPECT_FALSE(limiter->blocked("10.0.0.2"));
  // 6000 a minute: the one failure of the burst is back after 10 ms.
  auto fast = makeMemoryLimiter({6000, 1});
  fast->recordFailure("a");
  EXPECT_TRUE(fast->blocked("a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fast->blocked("a"));
}

}  // namespace
