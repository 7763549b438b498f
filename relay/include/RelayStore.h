// Where uploaded certificates wait for their download, and the counts per client address (failed
// pickups, stored uploads). Implementations: SQLite (one node) and Redis (any number of nodes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace omk::relay {

// Full: the store holds its maximum of items or bytes; nothing stored is ever evicted for room.
enum class StoreStatus { Ok, Exists, NotFound, Full, Unavailable };

class RelayStore {
 public:
  virtual ~RelayStore() = default;
  // Files item under id for ttlSeconds. Exists when id holds an item that has not expired, Full
  // when the store holds its maximum. A store that did not answer in time finds out within the
  // call whether the item was filed, and says Ok if it was.
  virtual StoreStatus put(const std::string &id, std::span<const uint8_t> item, uint32_t ttlSeconds) = 0;
  // Hands out the item of id and deletes it, as one step: of any number of callers racing for one
  // id, exactly one gets it. NotFound for none or an expired one. A store that did not answer in
  // time finds out within the call whether this caller's take happened and hands the item out if
  // so; if it cannot tell, the item stays (or is put back) for the caller's retry.
  virtual StoreStatus take(const std::string &id, std::vector<uint8_t> &item) = 0;
  // True when the store answers and can write.
  virtual bool available() = 0;
  // Upkeep, called every second: drops expired items where they do not expire by themselves,
  // settles what a stalled store left in doubt.
  virtual void maintain() {}
  // Nodes that share a store must share one pepper, or they cannot find each other's items. A
  // shared store remembers the fingerprint of the first pepper it saw and tells whether
  // fingerprint is the same; Unanswered while it cannot be asked. A store of one node accepts any.
  enum class PepperCheck { Same, Different, Unanswered };
  virtual PepperCheck claimPepper(const std::string &fingerprint) {
    (void)fingerprint;
    return PepperCheck::Same;
  }
};

// Events per client address (failed pickups, stored uploads): a budget of `burst` events that
// refills at `perMinute`.
class RateLimiter {
 public:
  virtual ~RateLimiter() = default;
  // True while the address has spent its budget.
  virtual bool blocked(const std::string &address) = 0;
  virtual void record(const std::string &address) = 0;
  // Records an event if the budget allows it, in one step; false when it does not.
  virtual bool consume(const std::string &address) = 0;
};

struct StoreSet {
  std::unique_ptr<RelayStore> store;
  std::unique_ptr<RateLimiter> limiter;  // failed attempts
  std::unique_ptr<RateLimiter> uploads;  // uploads that passed the signature check
};

struct LimiterRate {
  uint32_t perMinute = 10;
  uint32_t burst = 5;
};

struct StoreLimits {
  LimiterRate failures;
  LimiterRate uploads{6, 3};
  uint64_t maxItems = 100000;
  uint64_t maxBytes = uint64_t{1} << 30;
};

// The store of a URL: "sqlite:PATH", "redis://HOST:PORT" or "redis+unix:PATH". With SQLite the
// limiter lives in the process; with Redis it lives in Redis, so every node sees it. false with a
// reason when the URL is not understood or the SQLite file cannot be opened (a Redis that does
// not answer yet is not an error: its store reports Unavailable until it does).
bool openStore(const std::string &url, const StoreLimits &limits, StoreSet &set, std::string &error);

bool openRedisStore(const std::string &url, const StoreLimits &limits, StoreSet &set, std::string &error);
std::unique_ptr<RelayStore> openSqliteStore(const std::string &path, const StoreLimits &limits, std::string &error);
std::unique_ptr<RateLimiter> makeMemoryLimiter(const LimiterRate &rate);

// Milliseconds since 1970 on the wall clock (stored expiry times survive a restart).
int64_t nowMilliseconds();

}  // namespace omk::relay
