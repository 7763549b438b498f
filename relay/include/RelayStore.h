// Where uploaded certificates wait for their download, and the count of failed pickups per
// client address. Implementations: SQLite (one node) and Redis (any number of nodes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace omk::relay {

enum class StoreStatus { Ok, Exists, NotFound, Unavailable };

class RelayStore {
 public:
  virtual ~RelayStore() = default;
  // Files item under id for ttlSeconds. Exists when id holds an item that has not expired.
  virtual StoreStatus put(const std::string &id, std::span<const uint8_t> item, uint32_t ttlSeconds) = 0;
  // Hands out the item of id and deletes it, as one step: of any number of callers racing for one
  // id, exactly one gets it. NotFound for none or an expired one.
  virtual StoreStatus take(const std::string &id, std::vector<uint8_t> &item) = 0;
  // True when the store answers.
  virtual bool available() = 0;
  // Nodes that share a store must share one pepper, or they cannot find each other's items. A
  // shared store remembers the fingerprint of the first pepper it saw; false with a reason when
  // fingerprint differs from it. A store of one node accepts any.
  virtual bool claimPepper(const std::string &fingerprint, std::string &error) {
    (void)fingerprint;
    (void)error;
    return true;
  }
};

// Failed pickups per client address: a budget of `burst` failures that refills at `perMinute`.
class FailureLimiter {
 public:
  virtual ~FailureLimiter() = default;
  // True while the address has spent its budget.
  virtual bool blocked(const std::string &address) = 0;
  virtual void recordFailure(const std::string &address) = 0;
};

struct StoreSet {
  std::unique_ptr<RelayStore> store;
  std::unique_ptr<FailureLimiter> limiter;
};

struct LimiterRate {
  uint32_t perMinute = 10;
  uint32_t burst = 5;
};

// The store of a URL: "sqlite:PATH", "redis://HOST:PORT" or "redis+unix:PATH". With SQLite the
// limiter lives in the process; with Redis it lives in Redis, so every node sees it. false with a
// reason when the URL is not understood or the SQLite file cannot be opened (a Redis that does
// not answer yet is not an error: its store reports Unavailable until it does).
bool openStore(const std::string &url, const LimiterRate &rate, StoreSet &set, std::string &error);

bool openRedisStore(const std::string &url, const LimiterRate &rate, StoreSet &set, std::string &error);
std::unique_ptr<RelayStore> openSqliteStore(const std::string &path, std::string &error);
std::unique_ptr<FailureLimiter> makeMemoryLimiter(const LimiterRate &rate);

// Milliseconds since 1970 on the wall clock (stored expiry times survive a restart).
int64_t nowMilliseconds();

}  // namespace omk::relay
