// The two stores under real use: several nodes on one Redis, racing pickups, expiry, a relay
// killed in the middle of traffic, and a Redis that goes away and comes back.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "RelayResult.h"
#include "redis_server.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using namespace omk::relay;
using omk::test::RelayProcess;

TEST(RelayRedis, TwoNodesShareItemsAndFailureCounts) {
  RedisServer redis;
  ASSERT_TRUE(redis.running()) << redis.log();
  // A burst of 2 is spent by one code in use and one not found. Both happen on the second node, so
  // the first can refuse the next request only if the count is kept in Redis.
  const std::string config = "failures-per-minute = 1\nfailure-burst = 2\n";
  RelayProcess first({"--store", redis.url()}, config);
  // Nodes of one Redis share one pepper.
  RelayProcess second({"--store", redis.url()}, config + "pepper = " + first.dataDir() + "/relay.pepper\n");
  ASSERT_TRUE(first.running()) << first.log();
  ASSERT_TRUE(second.running()) << second.log();

  const std::string hashCode = hashCodeOf("937164205818");
  const Bytes pkcs12 = randomBytes(3000);
  ASSERT_EQ(0, upload(first.port(), hashCode, pkcs12, signText(signTextOf(kSignerName))).result);
  EXPECT_EQ(kResultCodeInUse, upload(second.port(), hashCode, pkcs12, signText(signTextOf(kSignerName))).result);
  const Outcome fetched = download(second.port(), hashCode);
  EXPECT_EQ(0, fetched.result) << fetched.message;
  EXPECT_EQ(pkcs12, fetched.pkcs12);

  // The code in use above was this address's first failure; one more on the second node spends
  // the burst, and the first node knows it.
  EXPECT_EQ(kResultNotFound, download(second.port(), hashCode).result);
  EXPECT_EQ(429, download(first.port(), hashCodeOf("1")).status);

  // A node with a pepper of its own would never find the others' items: it does not start.
  RelayProcess stranger({"--store", redis.url()});
  EXPECT_FALSE(stranger.running());
  EXPECT_NE(std::string::npos, stranger.log().find("another pepper")) << stranger.log();
}

TEST(RelayRedis, FiftyConcurrentDownloadsAcrossTwoNodesOneGetsIt) {
  RedisServer redis;
  ASSERT_TRUE(redis.running()) << redis.log();
  // Fifty clients on one address at once: more connections than one address gets by default.
  const std::string config = "failure-burst = 1000\nconnections-per-address = 200\n";
  RelayProcess first({"--store", redis.url()}, config);
  RelayProcess second({"--store", redis.url()}, config + "pepper = " + first.dataDir() + "/relay.pepper\n");
  ASSERT_TRUE(first.running() && second.running()) << first.log() << second.log();
  const std::string hashCode = hashCodeOf("550012934871");
  const Bytes pkcs12 = randomBytes(2000);
  ASSERT_EQ(0, upload(first.port(), hashCode, pkcs12, signText(signTextOf(kSignerName))).result);

  std::mutex mutex;
  std::map<int, int> results;
  std::vector<std::thread> threads;
  // Holds the threads back until all fifty exist; without it the first could finish its pickup
  // before the last is created, and little would race.
  std::atomic<bool> go = false;
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const Outcome outcome = download(i % 2 == 0 ? first.port() : second.port(), hashCode);
      std::lock_guard lock(mutex);
      ++results[outcome.result];
      if (outcome.result == 0) {
        EXPECT_EQ(pkcs12, outcome.pkcs12);
      }
    });
  }
  go = true;
  // After the joins no thread touches results, so it is read without the mutex. 1 + 49 accounts
  // for all fifty, so none ended in another result such as a limit or a store error.
  for (auto &t : threads) t.join();
  EXPECT_EQ(1, results[0]);
  EXPECT_EQ(49, results[kResultNotFound]);
  // Both nodes answered pickups.
  for (RelayProcess *node : {&first, &second})
    EXPECT_NE(std::string::npos, node->log().find(" download 470008 ")) << node->log();
}

// The parameter chooses the store: true is Redis, false SQLite, as the name generator below spells
// them.
class RelayStores : public testing::TestWithParam<bool> {};

TEST_P(RelayStores, AnItemPastItsExpiryIsGone) {
  // Declared before the relay, so it is destroyed after it and the relay does not outlive its
  // store.
  TestStore store(GetParam());
  ASSERT_TRUE(store.ready());
  RelayProcess relay(store.relayArgs, "expiry = 1\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string kept = hashCodeOf("kept"), expired = hashCodeOf("expired");
  ASSERT_EQ(0, upload(relay.port(), expired, randomBytes(100), signText(signTextOf(kSignerName))).result);
  // Waits past the expiry of 1 with room to spare, also for a clock that counts whole seconds.
  // kept is stored only afterwards and its own expiry then runs, so no slow step may come between
  // that upload and its pickup.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  ASSERT_EQ(0, upload(relay.port(), kept, randomBytes(100), signText(signTextOf(kSignerName))).result);
  EXPECT_EQ(kResultNotFound, download(relay.port(), expired).result);
  EXPECT_EQ(0, download(relay.port(), kept).result);
  // The code of an expired item can be used again.
  EXPECT_EQ(0, upload(relay.port(), expired, randomBytes(100), signText(signTextOf(kSignerName))).result);
}

TEST_P(RelayStores, AFullStoreRefusesUploadsAndKeepsEveryItemItHolds) {
  const struct {
    const char *name;
    std::string settings;
    size_t itemBytes;
    // How many items must fit. In the second row 1 MiB is 1,048,576 bytes and 26 items take
    // 1,040,000, which leaves 8,576, or about 329 bytes for the sealing of each. If sealing grew
    // past that, fewer would fit. A 27th item brings the items alone to 1,080,000.
    int fits;
  } cases[] = {
      {"items", "max-items = 3\n", 100, 3},
      // 26 items of 40,000 bytes and their sealing fit in 1 MiB, 27 do not.
      {"bytes", "max-store-mib = 1\n", 40000, 26},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestStore store(GetParam());
    ASSERT_TRUE(store.ready());
    RelayProcess relay(store.relayArgs, c.settings);
    ASSERT_TRUE(relay.running()) << relay.log();
    const Bytes signedData = signText(signTextOf(kSignerName));
    std::vector<Bytes> items;
    int stored = 0;
    for (int i = 0; i < c.fits + 2; ++i) {
      items.push_back(randomBytes(c.itemBytes));
      const Outcome outcome = upload(relay.port(), hashCodeOf(std::to_string(i)), items.back(), signedData);
      if (outcome.result == 0) {
        ++stored;
      } else {
        EXPECT_EQ(kResultStoreUnavailable, outcome.result);
      }
    }
    // The count does not say which uploads were refused. The pickups below do: they want exactly
    // the first ones back, 0 to fits - 1, each with its own bytes.
    EXPECT_EQ(c.fits, stored);
    // Nothing was evicted to make room; a pickup makes room again.
    for (int i = 0; i < c.fits; ++i) EXPECT_EQ(items[i], download(relay.port(), hashCodeOf(std::to_string(i))).pkcs12);
    EXPECT_EQ(0, upload(relay.port(), hashCodeOf("after"), items[0], signedData).result);
    EXPECT_NE(std::string::npos, relay.log().find("store: full")) << relay.log();
  }
}

INSTANTIATE_TEST_SUITE_P(SqliteAndRedis, RelayStores, testing::Bool(),
                         [](const auto &info) { return info.param ? "Redis" : "Sqlite"; });

TEST(RelaySqlite, KilledInTheMiddleOfTrafficLosesNoStoredItem) {
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  std::mutex mutex;
  std::map<std::string, Bytes> accepted;
  std::atomic<bool> stop = false;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 4; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        // Thread and counter make each code unique, as in 2-17, so no upload is refused for a code
        // in use.
        const std::string hashCode = hashCodeOf(std::to_string(t) + "-" + std::to_string(i));
        const Bytes pkcs12 = randomBytes(1500);
        // Only an item whose upload was answered with 0 is recorded. An upload cut off by the kill
        // may or may not have been stored, so the test asks nothing of it.
        if (upload(relay.port(), hashCode, pkcs12, signText(signTextOf(kSignerName))).result == 0) {
          std::lock_guard lock(mutex);
          accepted[hashCode] = pkcs12;
        }
      }
    });
  }
  // Wait for some traffic, then kill it while uploads are still on the way.
  for (int i = 0; i < 300; ++i) {
    {
      // The lock ends with the inner block, before the sleep, so the uploaders can record
      // meanwhile. The sleeps add up to at most 300 * 100 ms, 30 seconds.
      std::lock_guard lock(mutex);
      if (accepted.size() >= 20) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // SIGKILL cannot be caught, so the relay gets no chance to finish its writes or close the store.
  // It has to come before stop is set, or the uploaders might already have ended when it strikes.
  relay.stop(SIGKILL);
  stop = true;
  for (auto &t : uploaders) t.join();
  // The wait above also ends when its time runs out; without this check the test could pass with
  // hardly an item to look for.
  ASSERT_GE(accepted.size(), 20u);

  ASSERT_TRUE(relay.restart()) << relay.log();
  for (const auto &[hashCode, pkcs12] : accepted) {
    const Outcome outcome = download(relay.port(), hashCode);
    EXPECT_EQ(0, outcome.result) << outcome.message;
    EXPECT_EQ(pkcs12, outcome.pkcs12);
  }
}

TEST(RelayRedis, AnswersClearlyWhileRedisIsAwayAndRecoversWithoutRestart) {
  RedisServer redis;
  ASSERT_TRUE(redis.running()) << redis.log();
  RelayProcess relay({"--store", redis.url()});
  ASSERT_TRUE(relay.running()) << relay.log();
  EXPECT_EQ(200, get(relay.port(), "/healthz").status);
  ASSERT_EQ(0, upload(relay.port(), hashCodeOf("a"), randomBytes(100), signText(signTextOf(kSignerName))).result);

  redis.stop();
  EXPECT_TRUE(healthBecomes(relay.port(), 503));
  const Outcome away = download(relay.port(), hashCodeOf("a"));
  // The relay itself still works: the pickup gets HTTP 200 with a sealed result, and only /healthz
  // turns to 503.
  EXPECT_EQ(200, away.status);
  EXPECT_EQ(kResultStoreUnavailable, away.result);
  EXPECT_EQ(resultMessage(kResultStoreUnavailable), away.message);
  EXPECT_EQ(kResultStoreUnavailable,
            upload(relay.port(), hashCodeOf("b"), randomBytes(100), signText(signTextOf(kSignerName))).result);

  // The same relay process goes on from here. Recovery is shown with a new item, "c"; whether "a"
  // outlived the stop of Redis is left open.
  ASSERT_TRUE(redis.start()) << redis.log();
  EXPECT_TRUE(healthBecomes(relay.port(), 200));
  const Bytes pkcs12 = randomBytes(100);
  ASSERT_EQ(0, upload(relay.port(), hashCodeOf("c"), pkcs12, signText(signTextOf(kSignerName))).result);
  EXPECT_EQ(pkcs12, download(relay.port(), hashCodeOf("c")).pkcs12);
}

}  // namespace
