// A shared Redis that stalls (stopped with SIGSTOP in the middle of a request), that wants a
// password, or that another node claimed with another pepper while this one could not ask.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "RelayResult.h"
#include "redis_server.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using namespace omk::relay;
using omk::test::RelayProcess;
using namespace std::chrono_literals;

// Runs request on its own thread while Redis is stopped for stall, and gives its outcome.
Outcome duringStall(RedisServer &redis, std::chrono::milliseconds stall, const std::function<Outcome()> &request) {
  ::kill(redis.pid(), SIGSTOP);
  auto pending = std::async(std::launch::async, request);
  std::this_thread::sleep_for(stall);
  ::kill(redis.pid(), SIGCONT);
  return pending.get();
}

TEST(RelayRedisStall, NoItemIsLostOrRefusedByARequestThatTimedOut) {
  RedisServer redis;
  ASSERT_TRUE(redis.running()) << redis.log();
  RelayProcess relay({"--store", redis.url()});
  ASSERT_TRUE(relay.running()) << relay.log();
  const Bytes signedData = signText(signTextOf(kSignerName));

  // Short: Redis comes back while the request still waits (its call timed out after 2 s), so the
  // request itself learns that its pickup or upload happened. Long: the request has answered
  // 470010 by then; the retry must find the item, or store it, not lose it or call it taken.
  // Every call waits 2 s for Redis; a request makes one (its address's budget) before a pickup,
  // two before an upload, then keeps trying to learn its call's fate for 6 s more.
  const struct {
    const char *name;
    std::chrono::milliseconds pickupStall, uploadStall;
    bool answeredWithin;
  } stalls[] = {{"short", 5000ms, 7000ms, true}, {"long", 14000ms, 16000ms, false}};
  for (const auto &s : stalls) {
    SCOPED_TRACE(s.name);
    const std::string pickupCode = hashCodeOf(std::string("pickup ") + s.name);
    const Bytes pkcs12 = randomBytes(2500);
    ASSERT_EQ(0, upload(relay.port(), pickupCode, pkcs12, signedData).result);
    const Outcome pickup = duringStall(redis, s.pickupStall, [&] { return download(relay.port(), pickupCode); });
    if (s.answeredWithin) {
      EXPECT_EQ(0, pickup.result) << pickup.message;
      EXPECT_EQ(pkcs12, pickup.pkcs12);
    } else {
      EXPECT_EQ(kResultStoreUnavailable, pickup.result);
      const Outcome retry = download(relay.port(), pickupCode);
      EXPECT_EQ(0, retry.result) << retry.message;
      EXPECT_EQ(pkcs12, retry.pkcs12);
    }
    EXPECT_EQ(kResultNotFound, download(relay.port(), pickupCode).result);

    const std::string uploadCode = hashCodeOf(std::string("upload ") + s.name);
    const Outcome stored =
        duringStall(redis, s.uploadStall, [&] { return upload(relay.port(), uploadCode, pkcs12, signedData); });
    EXPECT_EQ(s.answeredWithin ? kResultOk : kResultStoreUnavailable, stored.result) << stored.message;
    if (!s.answeredWithin) {
      EXPECT_EQ(0, upload(relay.port(), uploadCode, pkcs12, signedData).result);
    }
    EXPECT_EQ(pkcs12, download(relay.port(), uploadCode).pkcs12);
  }
  EXPECT_TRUE(healthBecomes(relay.port(), 200));
}

TEST(RelayRedisAuth, PasswordsAndAclUsersInTheStoreUrl) {
  const uint16_t tcpPort = static_cast<uint16_t>(20000 + ::getpid() % 20000);
  RedisServer redis({"--requirepass", "pw secret", "--user", "omk", "on", ">omk-pass", "~omk-relay:*", "+@all", "--port",
                     std::to_string(tcpPort), "--bind", "127.0.0.1"});
  ASSERT_TRUE(redis.running()) << redis.log();
  const std::string socket = redis.socketPath();
  // Nodes of one Redis share one pepper.
  RelayProcess first({"--store", "redis+unix://:pw%20secret@" + socket});
  ASSERT_TRUE(first.running()) << first.log();
  const std::string pepper = "pepper = " + first.dataDir() + "/relay.pepper\n";
  const std::string tcp = "127.0.0.1:" + std::to_string(tcpPort);
  const struct {
    const char *name;
    std::string url;
    bool works;
    const char *logged;  // works: "shared" when it shares the first node's database; fails: what its log says
  } cases[] = {
      {"unix, default user", "redis+unix://:pw%20secret@" + socket, true, "shared"},
      {"unix, ACL user", "redis+unix:omk:omk-pass@" + socket, true, "shared"},
      {"TCP, default user, database 3", "redis://:pw%20secret@" + tcp + "/3", true, ""},
      {"unix, ACL user, database 3", "redis+unix:omk:omk-pass@" + socket + "?db=3", true, ""},
      {"TCP, ACL user", "redis://omk:omk-pass@" + tcp, true, "shared"},
      {"no password", "redis+unix:" + socket, false, "NOAUTH"},
      {"wrong password", "redis://:not-it@" + tcp, false, "refused the store URL's credentials"},
      {"wrong ACL user", "redis://nobody:omk-pass@" + tcp, false, "refused the store URL's credentials"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RelayProcess node({"--store", c.url}, pepper);
    ASSERT_TRUE(node.running()) << node.log();
    const std::string code = hashCodeOf(c.name);
    const Bytes pkcs12 = randomBytes(500);
    const Outcome stored = upload(node.port(), code, pkcs12, signText(signTextOf(kSignerName)));
    EXPECT_EQ(c.works ? kResultOk : kResultStoreUnavailable, stored.result) << node.log();
    EXPECT_TRUE(healthBecomes(node.port(), c.works ? 200 : 503));
    if (c.works) {
      const bool shared = std::string(c.logged) == "shared";
      EXPECT_EQ(pkcs12, download(shared ? first.port() : node.port(), code).pkcs12);
    }
    const std::string log = node.log();
    EXPECT_EQ(std::string::npos, log.find("pw secret"));
    EXPECT_EQ(std::string::npos, log.find("pw%20secret"));
    EXPECT_EQ(std::string::npos, log.find("omk-pass"));
    EXPECT_EQ(std::string::npos, log.find("not-it"));
    if (!c.works) {
      EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    }
  }
}

TEST(RelayRedisPepper, ANodeStartedWhileRedisStalledChecksThePepperOnceItAnswers) {
  RedisServer redis;
  ASSERT_TRUE(redis.running()) << redis.log();
  RelayProcess first({"--store", redis.url()});
  ASSERT_TRUE(first.running()) << first.log();

  ::kill(redis.pid(), SIGSTOP);
  RelayProcess stranger({"--store", redis.url()});  // a pepper of its own
  RelayProcess sibling({"--store", redis.url()}, "pepper = " + first.dataDir() + "/relay.pepper\n");
  ::kill(redis.pid(), SIGCONT);
  ASSERT_TRUE(stranger.running()) << stranger.log();
  ASSERT_TRUE(sibling.running()) << sibling.log();

  const Bytes pkcs12 = randomBytes(700);
  const std::string code = hashCodeOf("pepper");
  EXPECT_EQ(kResultStoreUnavailable, upload(stranger.port(), code, pkcs12, signText(signTextOf(kSignerName))).result);
  EXPECT_TRUE(healthBecomes(stranger.port(), 503));
  EXPECT_NE(std::string::npos, stranger.log().find("another pepper")) << stranger.log();

  EXPECT_EQ(0, upload(sibling.port(), code, pkcs12, signText(signTextOf(kSignerName))).result);
  EXPECT_EQ(pkcs12, download(first.port(), code).pkcs12);
}

}  // namespace
