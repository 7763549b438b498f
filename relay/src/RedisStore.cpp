// The store of several nodes: one Redis. An item is one key with a TTL, taken with GETDEL (one
// atomic step, so of nodes racing for a code exactly one gets it); failed pickups per address are
// kept there too, so every node sees them. A Redis that goes away makes every call report
// Unavailable; the next call connects again.
#include <hiredis/hiredis.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "RelayStore.h"
#include "omk/owner.h"

namespace omk::relay {
namespace {

using Context = omk::Owner<redisContext, redisFree>;
using Reply = omk::Owner<redisReply, freeReplyObject>;

constexpr timeval kTimeout{2, 0};
constexpr const char *kItemPrefix = "omk-relay:item:";
constexpr const char *kFailurePrefix = "omk-relay:failures:";
constexpr const char *kPepperKey = "omk-relay:pepper-fingerprint";

// Failed pickups: KEYS[1] holds the moment (ms, Redis clock) the address's budget is whole again.
// ARGV[1] interval ms, ARGV[2] tolerance ms, ARGV[3] 1 to record a failure, 0 to ask. Answers 1
// when the address is blocked.
constexpr const char *kFailureScript =
    "local t = redis.call('TIME') "
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) "
    "local full = tonumber(redis.call('GET', KEYS[1]) or '0') "
    "if ARGV[3] == '1' then "
    "  full = math.max(full, now) + tonumber(ARGV[1]) "
    "  redis.call('SET', KEYS[1], full, 'PX', full - now + 1) "
    "end "
    "if full - now > tonumber(ARGV[2]) then return 1 end "
    "return 0";

struct RedisAddress {
  std::string host;
  int port = 6379;
  std::string socketPath;
};

bool parseRedisUrl(const std::string &url, RedisAddress &address) {
  constexpr std::string_view kTcp = "redis://", kUnix = "redis+unix:";
  if (url.rfind(kUnix, 0) == 0) {
    address.socketPath = url.substr(kUnix.size());
    if (address.socketPath.rfind("//", 0) == 0) address.socketPath.erase(0, 2);  // redis+unix:///path
    return !address.socketPath.empty();
  }
  if (url.rfind(kTcp, 0) != 0) return false;
  std::string rest = url.substr(kTcp.size());
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  const size_t colon = rest.rfind(':');
  address.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    address.port = std::stoi(port);
    if (address.port < 1 || address.port > 65535) return false;
  }
  if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  return !address.host.empty();
}

// Connections are not shared between threads: each call borrows one from the pool.
class RedisPool {
 public:
  explicit RedisPool(RedisAddress address) : m_address(std::move(address)) {}

  class Lease {
   public:
    Lease(RedisPool &pool, Context context) : m_pool(pool), m_context(std::move(context)) {}
    ~Lease() {
      // A connection that failed is dropped; the next lease connects again.
      if (m_context && m_context->err == 0) m_pool.giveBack(std::move(m_context));
    }
    redisContext *get() const { return m_context.get(); }

   private:
    RedisPool &m_pool;
    Context m_context;
  };

  Lease lease() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        Context context = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(context));
      }
    }
    return Lease(*this, connect());
  }

 private:
  Context connect() {
    Context context(m_address.socketPath.empty()
                        ? redisConnectWithTimeout(m_address.host.c_str(), m_address.port, kTimeout)
                        : redisConnectUnixWithTimeout(m_address.socketPath.c_str(), kTimeout));
    if (!context || context->err != 0) {
      std::fprintf(stderr, "omk-relay: store: cannot reach Redis: %s\n", context ? context->errstr : "no memory");
      return nullptr;
    }
    redisSetTimeout(context.get(), kTimeout);
    return context;
  }
  void giveBack(Context context) {
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < 64) m_idle.push_back(std::move(context));
  }

  RedisAddress m_address;
  std::mutex m_mutex;
  std::vector<Context> m_idle;
};

// One command on a leased connection; null when Redis did not answer or answered with an error.
template <typename... Args>
Reply command(RedisPool &pool, const char *format, Args... args) {
  RedisPool::Lease lease = pool.lease();
  if (lease.get() == nullptr) return nullptr;
  Reply reply(static_cast<redisReply *>(redisCommand(lease.get(), format, args...)));
  if (!reply) {
    std::fprintf(stderr, "omk-relay: store: Redis: %s\n", lease.get()->errstr);
    return nullptr;
  }
  if (reply->type == REDIS_REPLY_ERROR) {
    std::fprintf(stderr, "omk-relay: store: Redis: %s\n", reply->str);
    return nullptr;
  }
  return reply;
}

class RedisStore final : public RelayStore {
 public:
  explicit RedisStore(std::shared_ptr<RedisPool> pool) : m_pool(std::move(pool)) {}

  StoreStatus put(const std::string &id, std::span<const uint8_t> item, uint32_t ttlSeconds) override {
    const std::string key = kItemPrefix + id;
    Reply reply = command(*m_pool, "SET %b %b NX EX %u", key.data(), key.size(), item.data(), item.size(), ttlSeconds);
    if (!reply) return StoreStatus::Unavailable;
    return reply->type == REDIS_REPLY_NIL ? StoreStatus::Exists : StoreStatus::Ok;
  }

  StoreStatus take(const std::string &id, std::vector<uint8_t> &item) override {
    const std::string key = kItemPrefix + id;
    Reply reply = command(*m_pool, "GETDEL %b", key.data(), key.size());
    if (!reply) return StoreStatus::Unavailable;
    if (reply->type != REDIS_REPLY_STRING) return StoreStatus::NotFound;
    item.assign(reply->str, reply->str + reply->len);
    return StoreStatus::Ok;
  }

  bool available() override {
    Reply reply = command(*m_pool, "PING");
    return reply != nullptr;
  }

  bool claimPepper(const std::string &fingerprint, std::string &error) override {
    Reply set = command(*m_pool, "SET %s %b NX", kPepperKey, fingerprint.data(), fingerprint.size());
    Reply held = set ? command(*m_pool, "GET %s", kPepperKey) : nullptr;
    if (!held) {
      // Checked again at the next start; the items themselves stay safe either way.
      std::fprintf(stderr, "omk-relay: store: Redis does not answer yet; the shared pepper is not checked\n");
      return true;
    }
    if (held->type == REDIS_REPLY_STRING && std::string_view(held->str, held->len) == fingerprint) return true;
    error = "this Redis is shared with relays of another pepper; every node needs the same pepper file";
    return false;
  }

 private:
  std::shared_ptr<RedisPool> m_pool;
};

class RedisLimiter final : public FailureLimiter {
 public:
  RedisLimiter(std::shared_ptr<RedisPool> pool, const LimiterRate &rate)
      : m_pool(std::move(pool)),
        m_interval(std::to_string(60000 / rate.perMinute)),
        m_tolerance(std::to_string(60000 / rate.perMinute * (rate.burst - 1))) {}

  // A Redis that does not answer blocks nobody: the pickup itself then reports the store.
  bool blocked(const std::string &address) override { return run(address, "0"); }
  void recordFailure(const std::string &address) override { run(address, "1"); }

 private:
  bool run(const std::string &address, const char *record) {
    const std::string key = kFailurePrefix + address;
    Reply reply = command(*m_pool, "EVAL %s 1 %b %s %s %s", kFailureScript, key.data(), key.size(), m_interval.c_str(),
                          m_tolerance.c_str(), record);
    return reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 1;
  }

  std::shared_ptr<RedisPool> m_pool;
  const std::string m_interval, m_tolerance;
};

}  // namespace

bool openRedisStore(const std::string &url, const LimiterRate &rate, StoreSet &set, std::string &error) {
  RedisAddress address;
  if (!parseRedisUrl(url, address)) {
    error = "cannot read the Redis address \"" + url + "\" (expected redis://HOST:PORT or redis+unix:PATH)";
    return false;
  }
  auto pool = std::make_shared<RedisPool>(std::move(address));
  set.store = std::make_unique<RedisStore>(pool);
  set.limiter = std::make_unique<RedisLimiter>(pool, rate);
  return true;
}

}  // namespace omk::relay
