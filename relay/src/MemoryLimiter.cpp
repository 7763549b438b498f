// Events per address counted in the process (one node). Each address keeps one time, the moment its
// budget is whole again (the generic cell rate algorithm): a failure moves it one interval later.
#include <mutex>
#include <unordered_map>

#include "RelayStore.h"

namespace omk::relay {
namespace {

constexpr size_t kPruneAbove = 10000;
// Keys are parsed addresses (an IPv6 client by its /64), so a table this size is a few MiB.
constexpr size_t kMaxAddresses = 100000;

class MemoryLimiter final : public RateLimiter {
 public:
  explicit MemoryLimiter(const LimiterRate &rate)
      : m_interval(60000 / rate.perMinute), m_tolerance(m_interval * (rate.burst - 1)) {}

  bool blocked(const std::string &address) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_full.find(address);
    return it != m_full.end() && it->second - nowMilliseconds() > m_tolerance;
  }

  void record(const std::string &address) override {
    std::lock_guard lock(m_mutex);
    recordLocked(address);
  }

  bool consume(const std::string &address) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_full.find(address);
    if (it != m_full.end() && it->second - nowMilliseconds() > m_tolerance) return false;
    recordLocked(address);
    return true;
  }

 private:
  void recordLocked(const std::string &address) {
    const int64_t now = nowMilliseconds();
    if (!m_full.contains(address)) {
      // Pruning walks the whole table, so it runs at most once a second.
      if (m_full.size() > kPruneAbove && now >= m_nextPrune) {
        m_nextPrune = now + 1000;
        std::erase_if(m_full, [now](const auto &entry) { return entry.second <= now; });
        // Still full: the addresses not blocked now make room; the blocked ones stay blocked.
        if (m_full.size() >= kMaxAddresses)
          std::erase_if(m_full, [&](const auto &entry) { return entry.second - now <= m_tolerance; });
      }
      if (m_full.size() >= kMaxAddresses) return;
    }
    int64_t &full = m_full[address];
    full = std::max(full, now) + m_interval;
  }

  const int64_t m_interval;
  const int64_t m_tolerance;
  std::mutex m_mutex;
  std::unordered_map<std::string, int64_t> m_full;
  int64_t m_nextPrune = 0;
};

}  // namespace

std::unique_ptr<RateLimiter> makeMemoryLimiter(const LimiterRate &rate) {
  return std::make_unique<MemoryLimiter>(rate);
}

}  // namespace omk::relay
