// The relay's parts that need no server: settings, paths, the signer check, item sealing and the
// pepper file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ClientAddress.h"
#include "ItemCrypto.h"
#include "RedisUrl.h"
#include "RelayConfig.h"
#include "RelayStore.h"
#include "Route.h"
#include "RequestReader.h"

namespace {

using namespace omk::relay;

// Checks the relay's helper functions one by one against small fixed inputs, mostly through tables
// whose loop traces the input that failed. Tests share no state: each builds its own configs,
// crypto objects or limiters, so they can run in any order. Those that need files hold a
// TempFolder, which makes a uniquely named folder when built and removes it with its contents at
// the end of the test. ASSERT stands where later lines depend on the result, EXPECT where the rest
// of the test still makes sense after a failure.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "omk-relay-unit-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place and returns that same buffer, so the
    // pattern must be a writable string and path takes its own copy before the pattern goes out of
    // scope.
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

TEST(RelayConfig, CommandLineOverridesTheFile) {
  TempFolder dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the parser reads it. The text mixes both comment signs, an empty line, and keys with
  // and without spaces around the equals sign.
  std::ofstream(dir.path + "/relay.conf") << "# comment\n; another\n\nlisten = 0.0.0.0:9000\nstore = redis://h:1\n"
                                             "expiry = 30\nbase-path = /relay/\nfailure-burst=2\n";
  RelayConfig config;
  std::string error;
  ASSERT_EQ(CommandLineAction::Run,
            parseCommandLine({"--config", dir.path + "/relay.conf", "--listen=[::1]:0", "--data", "/srv"}, config, error))
      << error;
  EXPECT_EQ("::1", config.listenHost);
  EXPECT_EQ(0, config.listenPort);
  // Given only in the file, so it must survive the command line being applied.
  EXPECT_EQ("redis://h:1", storeUrl(config));
  EXPECT_EQ(30u, config.expirySeconds);
  EXPECT_EQ(2u, config.failureBurst);
  // The file says "/relay/"; the trailing slash is dropped.
  EXPECT_EQ("/relay", config.basePath);
  EXPECT_EQ("/srv/relay.pepper", pepperPath(config));
  RelayConfig defaults;
  defaults.dataDir = "d";
  // With no store set, the URL is derived from the data folder.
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
    // The reason need only occur somewhere in the message. The empty reason of the help and
    // version rows is found in any string, so those rows check the action alone.
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
  // Sets values directly, without a file or command line. The max-body row is a whole number, but
  // too large for 32 bits, and gets the same reason as the word "ten".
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

// An extension may follow a service name if it is not empty and holds no slash. With a base path
// set, the service answers only below it, while the health path answers both with and without it.
// Letter case matters.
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
  // 303 bytes, longer than the 255 that take part in the comparison.
  const std::string longDn = "cn=" + std::string(300, 'x');
  const struct {
    std::string name, text;
    // Whether the text starts with the name, compared over the name's first 255 bytes at most.
    // Text that ends before that point fails, and so does an empty name, although an empty string
    // is a prefix of anything.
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
  // The sealed bytes must not contain the item in the clear.
  EXPECT_EQ(std::string::npos, std::string(sealed.begin(), sealed.end()).find("\x01\x02\x03\x04\x05"));

  omk::SecretBytes opened;
  ASSERT_TRUE(crypto.open(std::string(64, 'a'), sealed, opened));  // letter case of the code does not matter
  EXPECT_EQ(item, std::vector<uint8_t>(opened.begin(), opened.end()));
  // Only the last character differs, so the whole code has to count.
  EXPECT_FALSE(crypto.open(std::string(63, 'A') + "B", sealed, opened));
  EXPECT_FALSE(other.open(code, sealed, opened));
  // Flips one bit at the start, middle and end, each time in a fresh copy so that only one byte is
  // wrong. Opening must fail instead of returning altered content.
  for (size_t i : {size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::vector<uint8_t> changed = sealed;
    changed[i] ^= 1;
    EXPECT_FALSE(crypto.open(code, changed, opened)) << "byte " << i;
  }
  EXPECT_FALSE(crypto.open(code, std::vector<uint8_t>(27), opened));

  EXPECT_EQ(crypto.identifier(code), crypto.identifier(std::string(64, 'a')));
  // The pepper enters the identifier too, so the same code is filed elsewhere under another
  // pepper.
  EXPECT_NE(crypto.identifier(code), other.identifier(code));
  EXPECT_EQ(64u, crypto.identifier(code).size());
  // The identifier is lower-case hex, so a piece of the code carried into it would show as a run
  // of "a".
  EXPECT_EQ(std::string::npos, crypto.identifier(code).find(std::string(8, 'a')));
  // Stored items stay where they were filed: the identifier is HMAC-SHA256 as OpenSSL computes it.
  const std::vector<uint8_t> pepper(32, 7);
  // The zero byte between label and code is added as a char, since appending the literal "\0"
  // would add nothing. The code goes in as upper case; a lower-case code has to be converted to
  // reach the same identifier.
  const std::string input = std::string("item identifier") + '\0' + code;
  unsigned char mac[32];
  unsigned int macLength = 0;
  HMAC(EVP_sha256(), pepper.data(), 32, reinterpret_cast<const unsigned char *>(input.data()), input.size(), mac, &macLength);
  std::string expected;
  for (unsigned int i = 0; i < macLength; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half of the byte comes first: 0xA7 gives digit 10, "a", then digit 7, so "a7".
    expected += kDigits[mac[i] >> 4];
    expected += kDigits[mac[i] & 15];
  }
  EXPECT_EQ(expected, crypto.identifier(code));
}

TEST(RelayPepper, TheDataFolderIsMadePrivate) {
  TempFolder dir;
  std::string error;
  const std::string fresh = dir.path + "/fresh", existing = dir.path + "/existing";
  // The umask can take bits away from the mode given to mkdir, so the chmod after it makes the
  // starting mode exactly 0755.
  ASSERT_EQ(0, ::mkdir(existing.c_str(), 0755));
  ::chmod(existing.c_str(), 0755);
  // The first folder does not exist yet and has to be created; the second must be tightened from
  // 0755 to 0700.
  for (const std::string &folder : {fresh, existing}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(makePrivateFolder(folder, error)) << error;
    struct stat st {};
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
  }
  std::ofstream(dir.path + "/file") << "x";
  // A regular file in the folder's place is refused.
  EXPECT_FALSE(makePrivateFolder(dir.path + "/file", error));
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
  // The second call must read back what the first one wrote. A new pepper here would change every
  // identifier and leave stored items unopenable.
  ASSERT_TRUE(loadOrCreatePepper(path, second, error)) << error;
  EXPECT_EQ(first, second);
  EXPECT_EQ(32u, first.size());

  // Each mode adds at least one permission for group or others, down to execute alone in 0610. Any
  // such bit is enough to refuse the file, and the message names the remedy.
  for (const mode_t open : {0604, 0640, 0660, 0620, 0606, 0610}) {
    // The trace prints the mode in decimal: 0604 appears as 388.
    SCOPED_TRACE(open);
    ::chmod(path.c_str(), open);
    EXPECT_FALSE(loadOrCreatePepper(path, second, error));
    EXPECT_NE(std::string::npos, error.find("chmod 600")) << error;
  }
  ::chmod(path.c_str(), 0400);
  // Stricter than 0600 is accepted, as loading only needs the owner to read.
  EXPECT_TRUE(loadOrCreatePepper(path, second, error)) << error;
  ::chmod(path.c_str(), 0600);
  // Makes the file 33 bytes long. The mode went back to 0600 first, since an ordinary user could
  // not append to a file with mode 0400.
  std::ofstream(path, std::ios::app) << "x";
  EXPECT_FALSE(loadOrCreatePepper(path, second, error));
  EXPECT_NE(std::string::npos, error.find("32 bytes")) << error;
}

TEST(RelayLimiter, BurstThenBlockedUntilTheBudgetRefills) {
  // Ten failures a minute with a burst of two. One comes back only every 6 seconds, so none
  // returns between the calls below.
  auto limiter = makeMemoryLimiter({10, 2});
  limiter->record("10.0.0.1");
  EXPECT_FALSE(limiter->blocked("10.0.0.1"));
  limiter->record("10.0.0.1");
  EXPECT_TRUE(limiter->blocked("10.0.0.1"));
  EXPECT_FALSE(limiter->blocked("10.0.0.2"));
  // 6000 a minute: the one failure of the burst is back after 10 ms.
  auto fast = makeMemoryLimiter({6000, 1});
  fast->record("a");
  EXPECT_TRUE(fast->blocked("a"));
  // Five times the 10 ms refill, to leave room for coarse timers.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fast->blocked("a"));
  // Checking and recording as one step: the burst, then refused without being recorded.
  auto uploads = makeMemoryLimiter({1, 2});
  EXPECT_TRUE(uploads->consume("u"));
  EXPECT_TRUE(uploads->consume("u"));
  EXPECT_FALSE(uploads->consume("u"));
  EXPECT_TRUE(uploads->consume("v"));
}

TEST(RelayLimiter, AFloodOfNewAddressesDoesNotFreeTheBlockedOnes) {
  // The refill gives a failure back after 6 seconds, so the flood below has to finish sooner for
  // the first block to be still in force.
  auto limiter = makeMemoryLimiter({10, 1});
  limiter->record("first");
  ASSERT_TRUE(limiter->blocked("first"));
  // More addresses than the table holds, each blocked by its one failure.
  for (int i = 0; i < 120000; ++i)
    limiter->record("10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255));
  // The oldest entry, which a table that evicts by age would drop first. The address checked next
  // is the flood's second, from i = 1.
  EXPECT_TRUE(limiter->blocked("first"));
  EXPECT_TRUE(limiter->blocked("10.0.0.1"));
}

TEST(RelayClientAddress, ParsedAndGroupedAsLimitsCountThem) {
  const struct {
    const char *text;
    const char *shown;  // nullptr: refused
    // What limits are counted under: the whole address for IPv4, the first 64 bits for IPv6, so
    // changing the lower half gains no new budget. An IPv4 address mapped into IPv6 counts as the
    // plain IPv4 one.
    const char *key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},
      {"2001:DB8:1:2:3:4:5:6", "2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"::1", "::1", "::/64"},
      {"", nullptr, nullptr},
      {"192.0.2.7 ", nullptr, nullptr},
      {" 192.0.2.7", nullptr, nullptr},
      {"192.0.2.7, 10.0.0.1", nullptr, nullptr},
      {"192.0.2", nullptr, nullptr},
      {"example.org", nullptr, nullptr},
      {"[::1]", nullptr, nullptr},
      {"fe80::1%eth0", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = parseClientAddress(c.text);
    // Refused text includes surrounding spaces, lists, host names, brackets and zone suffixes: the
    // parser takes one bare address and trims nothing.
    ASSERT_EQ(c.shown != nullptr, address.has_value());
    if (!address) continue;
    EXPECT_EQ(c.shown, address->text());
    EXPECT_EQ(c.key, address->limitKey());
  }
}

TEST(RelayClientAddress, TrustedRanges) {
  std::vector<AddressRange> ranges;
  std::string error;
  // Entries may be separated by commas, spaces or both. An address without a prefix length is a
  // range of just itself.
  ASSERT_TRUE(parseAddressRanges("10.0.0.5, 192.168.8.0/22 fd00:1::/32", ranges, error)) << error;
  ASSERT_EQ(3u, ranges.size());
  const struct {
    const char *address;
    bool trusted;
  } cases[] = {
      {"10.0.0.5", true},     {"10.0.0.6", false},      {"192.168.11.255", true}, {"192.168.12.0", false},
      {"192.168.7.255", false}, {"fd00:1:ffff::1", true}, {"fd00:2::1", false},     {"::ffff:10.0.0.5", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    const ClientAddress address = *parseClientAddress(c.address);
    bool trusted = false;
    for (const AddressRange &range : ranges) trusted = trusted || range.contains(address);
    EXPECT_EQ(c.trusted, trusted);
  }
  // Prefix lengths beyond 32 or 128, empty, not numeric or given twice, and a host name. The error
  // must quote the offending entry.
  for (const char *bad : {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/x", "proxy.local", "10.0.0.0/8/8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseAddressRanges(bad, ranges, error));
    EXPECT_NE(std::string::npos, error.find(bad));
  }
}

TEST(RelayRedisUrl, AddressesCredentialsAndDatabases) {
  const struct {
    const char *url;
    // Expected after percent-decoding: "p%40ss%3Aw" becomes "p@ss:w". Credentials without a colon
    // are a password, not a user.
    const char *host, *socket, *user, *password;
    // Defaults are port 6379 and database 0; socket addresses keep the default port as well.
    int port, database;
    // The URL as it may be shown: the password becomes "***" and the rest stays as written,
    // brackets and trailing slash included.
    const char *redacted;
  } cases[] = {
      {"redis://10.0.0.5:6380", "10.0.0.5", "", "", "", 6380, 0, "redis://10.0.0.5:6380"},
      {"redis://cache.internal", "cache.internal", "", "", "", 6379, 0, "redis://cache.internal"},
      {"redis://:s3cret@10.0.0.5:6379/2", "10.0.0.5", "", "", "s3cret", 6379, 2, "redis://:***@10.0.0.5:6379/2"},
      {"redis://relay:p%40ss%3Aw@[::1]:7000/", "::1", "", "relay", "p@ss:w", 7000, 0, "redis://relay:***@[::1]:7000/"},
      {"redis://s3cret@host", "host", "", "", "s3cret", 6379, 0, "redis://***@host"},
      {"redis+unix:/run/redis/redis.sock", "", "/run/redis/redis.sock", "", "", 6379, 0, "redis+unix:/run/redis/redis.sock"},
      {"redis+unix:///run/r.sock?db=4", "", "/run/r.sock", "", "", 6379, 4, "redis+unix:///run/r.sock?db=4"},
      {"redis+unix://:pw@/run/r.sock", "", "/run/r.sock", "", "pw", 6379, 0, "redis+unix://:***@/run/r.sock"},
      {"redis+unix:omk:pw@/run/r.sock", "", "/run/r.sock", "omk", "pw", 6379, 0, "redis+unix:omk:***@/run/r.sock"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    RedisAddress address;
    ASSERT_TRUE(parseRedisUrl(c.url, address));
    EXPECT_EQ(c.host, address.host);
    EXPECT_EQ(c.socket, address.socketPath);
    EXPECT_EQ(c.user, address.user);
    EXPECT_EQ(c.password, address.password);
    EXPECT_EQ(c.port, address.port);
    EXPECT_EQ(c.database, address.database);
    EXPECT_EQ(c.redacted, redactedStoreUrl(c.url));
  }
  // Among these are ports outside 1 to 65535, a user with an empty password, a cut-off percent
  // escape, a missing host or socket path, and a database that is not a number.
  for (const char *bad : {"redis://host:0", "redis://host:65536", "redis://host:port", "redis://:pw@", "redis://user:@host",
                          "redis://host/db", "redis://:p%4@host", "redis+unix:", "redis+unix:/r.sock?db=x", "http://host"}) {
    SCOPED_TRACE(bad);
    RedisAddress address;
    EXPECT_FALSE(parseRedisUrl(bad, address));
  }
}

}  // namespace
