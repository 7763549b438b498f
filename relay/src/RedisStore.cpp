// The store of several nodes: one Redis. An item is one key with a TTL; the items' count and
// bytes are kept beside them (an index ordered by expiry and a byte counter) so the store can be
// capped without evicting anything. Failed pickups and stored uploads per address are kept there
// too, so every node sees them.
//
// A call that gets no answer in time (a stalled Redis) does not leave its client guessing: a put
// and a take each carry a key only their request can name. A take moves the item into that key
// in the same atomic step as it removes it, so after reconnecting the request looks there: the
// item is either there (the take happened: hand it out) or the key is fenced off so the take can
// no longer happen late. A put is fenced the same way and then checked for. A request that cannot
// reach Redis again in time answers 470010 and leaves the question to the node, which settles it
// as soon as Redis answers (and before any later call for that item): a taken item is put back
// for the client's retry, an item stored after all is removed, as the client was told.
#include <hiredis/hiredis.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "RedisUrl.h"
#include "RelayStore.h"
#include "omk/owner.h"

namespace omk::relay {
namespace {

using Context = omk::Owner<redisContext, redisFree>;
using Reply = omk::Owner<redisReply, freeReplyObject>;

constexpr timeval kTimeout{2, 0};
// How long a request keeps trying to learn what became of a call that got no answer.
constexpr auto kRecoveryTime = std::chrono::seconds(6);
// How long a fence (and a taken item's key) outlives the request: longer than any command can
// wait in a stalled Redis's queue unnoticed by the request.
constexpr const char *kFenceMilliseconds = "600000";
constexpr size_t kMaxUnsettled = 10000;

constexpr const char *kItemPrefix = "omk-relay:item:";
constexpr const char *kClaimPrefix = "omk-relay:claim:";
constexpr const char *kFencePrefix = "omk-relay:fence:";
constexpr const char *kIndexKey = "omk-relay:index";
constexpr const char *kBytesKey = "omk-relay:bytes";
constexpr const char *kPepperKey = "omk-relay:pepper-fingerprint";

// Index members are "SIZE:ID" scored by expiry (ms, Redis clock); every script that adds drops
// the expired ones first.
#define OMK_REDIS_NOW "local t = redis.call('TIME') local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000) "
#define OMK_REDIS_PURGE                                                                            \
  "for _, m in ipairs(redis.call('ZRANGEBYSCORE', KEYS[3], '-inf', now, 'LIMIT', 0, 1000)) do "  \
  "  redis.call('DECRBY', KEYS[4], tonumber(string.match(m, '^(%d+):'))) "                      \
  "  redis.call('ZREM', KEYS[3], m) "                                                             \
  "end "
#define OMK_REDIS_INDEX_ADD(value, ttl)                                          \
  "redis.call('ZADD', KEYS[3], now + tonumber(" ttl "), #" value " .. ':' .. ARGV[5]) " \
  "redis.call('INCRBY', KEYS[4], #" value ") "

// KEYS item, fence, index, bytes; ARGV item, ttl ms, max items, max bytes, id.
// 1 stored, 0 exists, -1 fenced (its request has stopped waiting), -2 full.
constexpr const char *kPutScript =
    "if redis.call('EXISTS', KEYS[2]) == 1 then return -1 end " OMK_REDIS_NOW OMK_REDIS_PURGE
    "if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end "
    "if redis.call('ZCARD', KEYS[3]) >= tonumber(ARGV[3]) or "
    "   tonumber(redis.call('GET', KEYS[4]) or '0') + #ARGV[1] > tonumber(ARGV[4]) then return -2 end "
    "redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) " OMK_REDIS_INDEX_ADD("ARGV[1]", "ARGV[2]") "return 1";

// KEYS fence, item; ARGV fence ms, item. Fences the put off, then 1 when it was stored.
constexpr const char *kPutRecoveryScript =
    "redis.call('SET', KEYS[1], '1', 'PX', ARGV[1]) "
    "if redis.call('GET', KEYS[2]) == ARGV[1 + 1] then return 1 end return 0";

// KEYS item, fence, index, bytes; ARGV fence ms, SHA-1 of the item, -, -, id. A put whose request
// gave up (and answered that nothing was stored): fenced, and removed if it ran after all.
constexpr const char *kPutUndoScript =
    "redis.call('SET', KEYS[2], '1', 'PX', ARGV[1]) "
    "local v = redis.call('GET', KEYS[1]) "
    "if v and redis.sha1hex(v) == ARGV[2] then "
    "  redis.call('DEL', KEYS[1]) "
    "  redis.call('ZREM', KEYS[3], #v .. ':' .. ARGV[5]) "
    "  redis.call('DECRBY', KEYS[4], #v) "
    "end "
    "return 1";

// KEYS item, claim, index, bytes; ARGV -, -, -, -, id. The item, moved into the claim key with
// its remaining lifetime; nil when there is none or the claim is fenced.
constexpr const char *kTakeScript =
    "if redis.call('EXISTS', KEYS[2]) == 1 then return false end "
    "local ttl = redis.call('PTTL', KEYS[1]) "
    "local v = redis.call('GETDEL', KEYS[1]) "
    "if not v then return false end "
    "redis.call('ZREM', KEYS[3], #v .. ':' .. ARGV[5]) "
    "redis.call('DECRBY', KEYS[4], #v) "
    "redis.call('SET', KEYS[2], v, 'PX', math.max(ttl, 1)) "
    "return v";

// KEYS claim; ARGV fence ms. The taken item when the take happened; otherwise fences it off.
constexpr const char *kTakeRecoveryScript =
    "local v = redis.call('GET', KEYS[1]) "
    "if v and v ~= '' then return v end "
    "redis.call('SET', KEYS[1], '', 'PX', ARGV[1]) "
    "return false";

// KEYS item, claim, index, bytes; ARGV fence ms, -, -, -, id. A take whose request gave up: the
// item goes back where it was (for the client's retry), and the claim is fenced.
constexpr const char *kTakeUndoScript =
    "local v = redis.call('GET', KEYS[2]) "
    "if v and v ~= '' then "
    "  local ttl = redis.call('PTTL', KEYS[2]) "
    "  if ttl > 0 and redis.call('SET', KEYS[1], v, 'PX', ttl, 'NX') then " OMK_REDIS_NOW
    "    " OMK_REDIS_INDEX_ADD("v", "ttl") "  end "
    "end "
    "redis.call('SET', KEYS[2], '', 'PX', ARGV[1]) "
    "return 1";

// Events per address: KEYS[1] holds the moment (ms, Redis clock) the address's budget is whole
// again. ARGV[1] interval ms, ARGV[2] tolerance ms, ARGV[3] 1 to record an event, 0 to ask, 2 to
// record one only if the budget allows. Answers 1 when the address is (or was) blocked.
constexpr const char *kLimiterScript =
    OMK_REDIS_NOW
    "local full = tonumber(redis.call('GET', KEYS[1]) or '0') "
    "if ARGV[3] == '2' then "
    "  if full - now > tonumber(ARGV[2]) then return 1 end "
    "  full = math.max(full, now) + tonumber(ARGV[1]) "
    "  redis.call('SET', KEYS[1], full, 'PX', full - now + 1) "
    "  return 0 "
    "end "
    "if ARGV[3] == '1' then "
    "  full = math.max(full, now) + tonumber(ARGV[1]) "
    "  redis.call('SET', KEYS[1], full, 'PX', full - now + 1) "
    "end "
    "if full - now > tonumber(ARGV[2]) then return 1 end "
    "return 0";

std::string hex(const unsigned char *bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

std::string sha1Hex(const std::string &value) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char *>(value.data()), value.size(), digest);
  return hex(digest, sizeof digest);
}

std::string randomToken() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

// What became of a command: answered (reply set, or an error reply), not sent (no connection),
// or sent without an answer (the connection failed or timed out: the command may still run).
struct Outcome {
  Reply reply;
  bool sent = false;
  bool answered = false;
  bool outOfMemory = false;
  bool inDoubt() const { return sent && !answered; }
};

// Connections are not shared between threads: each call borrows one from the pool.
class RedisPool {
 public:
  explicit RedisPool(const RedisAddress &address) : m_address(address) {}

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

  // fresh: a new connection, never one that waited in the pool.
  Lease lease(bool fresh = false) {
    if (!fresh) {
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
    if (!m_address.password.empty()) {
      Reply auth(static_cast<redisReply *>(
          m_address.user.empty()
              ? redisCommand(context.get(), "AUTH %b", m_address.password.data(), m_address.password.size())
              : redisCommand(context.get(), "AUTH %b %b", m_address.user.data(), m_address.user.size(),
                             m_address.password.data(), m_address.password.size())));
      if (!auth || auth->type == REDIS_REPLY_ERROR) {
        // Redis's own message names neither the user nor the password.
        std::fprintf(stderr, "omk-relay: store: Redis refused the store URL's credentials: %s\n",
                     auth ? auth->str : context->errstr);
        return nullptr;
      }
    }
    if (m_address.database != 0) {
      Reply select(static_cast<redisReply *>(redisCommand(context.get(), "SELECT %d", m_address.database)));
      if (!select || select->type == REDIS_REPLY_ERROR) {
        std::fprintf(stderr, "omk-relay: store: Redis refused database %d\n", m_address.database);
        return nullptr;
      }
    }
    return context;
  }
  void giveBack(Context context) {
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < 64) m_idle.push_back(std::move(context));
  }

  const RedisAddress m_address;
  std::mutex m_mutex;
  std::vector<Context> m_idle;
};

// One command, as hiredis's argv form (binary-safe, no format string).
Outcome run(RedisPool &pool, const std::vector<std::string> &args, bool fresh = false) {
  Outcome outcome;
  RedisPool::Lease lease = pool.lease(fresh);
  if (lease.get() == nullptr) return outcome;
  outcome.sent = true;
  std::vector<const char *> argv;
  std::vector<size_t> lengths;
  for (const std::string &arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  outcome.reply.reset(static_cast<redisReply *>(
      redisCommandArgv(lease.get(), static_cast<int>(argv.size()), argv.data(), lengths.data())));
  if (!outcome.reply) {
    std::fprintf(stderr, "omk-relay: store: Redis: %s\n", lease.get()->errstr);
    return outcome;
  }
  outcome.answered = true;
  if (outcome.reply->type == REDIS_REPLY_ERROR) {
    outcome.outOfMemory = std::string_view(outcome.reply->str, outcome.reply->len).starts_with("OOM");
    std::fprintf(stderr, "omk-relay: store: Redis: %s\n", outcome.reply->str);
    outcome.reply.reset();
  }
  return outcome;
}

// A script that learns the fate of a call that got no answer, tried on fresh connections until
// it answers or the request's patience is spent. null when it never answered, or at once when
// Redis refuses connections: a Redis that is not running runs no command late.
Reply recover(RedisPool &pool, const std::vector<std::string> &args) {
  const auto until = std::chrono::steady_clock::now() + kRecoveryTime;
  while (std::chrono::steady_clock::now() < until) {
    Outcome outcome = run(pool, args, true);
    if (outcome.answered || !outcome.sent) return std::move(outcome.reply);
  }
  return nullptr;
}

class RedisStore final : public RelayStore {
 public:
  RedisStore(std::shared_ptr<RedisPool> pool, const StoreLimits &limits)
      : m_pool(std::move(pool)),
        m_maxItems(std::to_string(limits.maxItems)),
        m_maxBytes(std::to_string(limits.maxBytes)) {}

  StoreStatus put(const std::string &id, std::span<const uint8_t> item, uint32_t ttlSeconds) override {
    // A put of this id left in doubt earlier is settled first, or this one would find it.
    if (!settle(id)) return StoreStatus::Unavailable;
    const std::string value(item.begin(), item.end());
    const std::string itemKey = kItemPrefix + id, fence = kFencePrefix + randomToken();
    Outcome outcome = run(*m_pool, {"EVAL", kPutScript, "4", itemKey, fence, kIndexKey, kBytesKey, value,
                                    std::to_string(uint64_t{ttlSeconds} * 1000), m_maxItems, m_maxBytes, id});
    if (outcome.inDoubt()) {
      Reply stored = recover(*m_pool, {"EVAL", kPutRecoveryScript, "2", fence, itemKey, kFenceMilliseconds, value});
      if (stored && stored->type == REDIS_REPLY_INTEGER) return stored->integer == 1 ? StoreStatus::Ok : StoreStatus::Unavailable;
      remember({Unsettled::Put, id, fence, sha1Hex(value)});
      return StoreStatus::Unavailable;
    }
    if (outcome.outOfMemory) return StoreStatus::Full;  // maxmemory with noeviction
    if (!outcome.reply || outcome.reply->type != REDIS_REPLY_INTEGER) return StoreStatus::Unavailable;
    switch (outcome.reply->integer) {
      case 1: return StoreStatus::Ok;
      case 0: return StoreStatus::Exists;
      case -2: return StoreStatus::Full;
      default: return StoreStatus::Unavailable;
    }
  }

  StoreStatus take(const std::string &id, std::vector<uint8_t> &item) override {
    // A take of this item left in doubt earlier is settled first, so the retry finds the item.
    if (!settle(id)) return StoreStatus::Unavailable;
    const std::string itemKey = kItemPrefix + id, claim = kClaimPrefix + randomToken();
    Outcome outcome = run(*m_pool, {"EVAL", kTakeScript, "4", itemKey, claim, kIndexKey, kBytesKey, "", "", "", "", id});
    Reply taken = std::move(outcome.reply);
    if (outcome.inDoubt()) {
      taken = recover(*m_pool, {"EVAL", kTakeRecoveryScript, "1", claim, kFenceMilliseconds});
      if (!taken) {
        remember({Unsettled::Take, id, claim, {}});
        return StoreStatus::Unavailable;
      }
    } else if (!taken) {
      return StoreStatus::Unavailable;
    }
    if (taken->type != REDIS_REPLY_STRING) return StoreStatus::NotFound;
    item.assign(taken->str, taken->str + taken->len);
    // Handed out: the copy under the claim goes within a second, with the others of that second,
    // in one call outside the request.
    std::lock_guard lock(m_handedOutMutex);
    m_handedOut.push_back(claim);
    return StoreStatus::Ok;
  }

  bool available() override {
    settle({});
    return run(*m_pool, {"PING"}).reply != nullptr;
  }

  void maintain() override {
    settle({});
    std::vector<std::string> unlink = {"UNLINK"};
    {
      std::lock_guard lock(m_handedOutMutex);
      if (m_handedOut.empty()) return;
      unlink.insert(unlink.end(), std::make_move_iterator(m_handedOut.begin()), std::make_move_iterator(m_handedOut.end()));
      m_handedOut.clear();
    }
    // Not answered: each claim still expires when its item would have.
    run(*m_pool, unlink);
  }

  PepperCheck claimPepper(const std::string &fingerprint) override {
    Outcome set = run(*m_pool, {"SET", kPepperKey, fingerprint, "NX"});
    Outcome held = set.reply ? run(*m_pool, {"GET", kPepperKey}) : Outcome{};
    if (!held.reply) return PepperCheck::Unanswered;
    if (held.reply->type == REDIS_REPLY_STRING && std::string_view(held.reply->str, held.reply->len) == fingerprint)
      return PepperCheck::Same;
    return PepperCheck::Different;
  }

 private:
  // A call whose request gave up without learning what became of it.
  struct Unsettled {
    enum Kind { Take, Put } kind;
    std::string id, key;  // the claim or the fence
    std::string digest;   // Put: SHA-1 of the item, hexadecimal
  };

  void remember(Unsettled unsettled) {
    std::lock_guard lock(m_unsettledMutex);
    if (m_unsettled.size() >= kMaxUnsettled) {
      // A claim expires with the item's lifetime, a late put with its own: as if expired.
      std::fprintf(stderr, "omk-relay: store: too many calls left in doubt; one is given up\n");
      m_unsettled.erase(m_unsettled.begin());
    }
    m_unsettled.push_back(std::move(unsettled));
  }

  // Undoes what the calls whose requests gave up did after all, since their clients heard that
  // nothing happened: a taken item goes back, a stored one goes. Those of id alone, or all when
  // id is empty; false while one of them cannot be settled.
  bool settle(const std::string &id) {
    std::vector<Unsettled> todo;
    {
      std::lock_guard lock(m_unsettledMutex);
      if (m_unsettled.empty()) return true;
      std::erase_if(m_unsettled, [&](Unsettled &u) {
        if (!id.empty() && u.id != id) return false;
        todo.push_back(std::move(u));
        return true;
      });
    }
    bool all = true;
    for (Unsettled &u : todo) {
      Outcome undone = run(*m_pool, {"EVAL", u.kind == Unsettled::Take ? kTakeUndoScript : kPutUndoScript, "4",
                                     kItemPrefix + u.id, u.key, kIndexKey, kBytesKey, kFenceMilliseconds, u.digest, "",
                                     "", u.id});
      if (undone.reply) continue;
      all = false;
      std::lock_guard lock(m_unsettledMutex);
      m_unsettled.push_back(std::move(u));
    }
    return all;
  }

  std::shared_ptr<RedisPool> m_pool;
  const std::string m_maxItems, m_maxBytes;
  std::mutex m_unsettledMutex;
  std::vector<Unsettled> m_unsettled;
  std::mutex m_handedOutMutex;
  std::vector<std::string> m_handedOut;  // claims of items handed out, to be removed
};

class RedisLimiter final : public RateLimiter {
 public:
  RedisLimiter(std::shared_ptr<RedisPool> pool, const LimiterRate &rate, const char *prefix)
      : m_pool(std::move(pool)),
        m_prefix(prefix),
        m_interval(std::to_string(60000 / rate.perMinute)),
        m_tolerance(std::to_string(60000 / rate.perMinute * (rate.burst - 1))) {}

  // A Redis that does not answer blocks nobody: the request itself then reports the store.
  bool blocked(const std::string &address) override { return ask(address, "0"); }
  void record(const std::string &address) override { ask(address, "1"); }
  // A Redis that does not answer refuses nothing here either: the upload then reports the store.
  bool consume(const std::string &address) override { return !ask(address, "2"); }

 private:
  bool ask(const std::string &address, const char *record) {
    Outcome outcome =
        run(*m_pool, {"EVAL", kLimiterScript, "1", m_prefix + address, m_interval, m_tolerance, record});
    return outcome.reply && outcome.reply->type == REDIS_REPLY_INTEGER && outcome.reply->integer == 1;
  }

  std::shared_ptr<RedisPool> m_pool;
  const std::string m_prefix, m_interval, m_tolerance;
};

}  // namespace

bool openRedisStore(const std::string &url, const StoreLimits &limits, StoreSet &set, std::string &error) {
  RedisAddress address;
  if (!parseRedisUrl(url, address)) {
    error = "cannot read the Redis address \"" + redactedStoreUrl(url) +
            "\" (expected redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] or redis+unix:[[USER]:PASSWORD@]PATH[?db=DB])";
    return false;
  }
  auto pool = std::make_shared<RedisPool>(address);
  set.store = std::make_unique<RedisStore>(pool, limits);
  set.limiter = std::make_unique<RedisLimiter>(pool, limits.failures, "omk-relay:failures:");
  set.uploads = std::make_unique<RedisLimiter>(pool, limits.uploads, "omk-relay:uploads:");
  return true;
}

}  // namespace omk::relay
