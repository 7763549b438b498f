// Failed pickups counted in the process (one node). Each address keeps one time, the moment its
// budget is whole again (the generic cell rate algorithm): a failure moves it one interval later.
#include <mutex>
#include <unordered_map>

#include "RelayStore.h"

namespace omk::relay {
namespace {

constexpr size_t kPruneAbove = 10000;
constexpr size_t kMaxAddresses = 1000000;

class MemoryLimiter final : public FailureLimiter {
 public:
  explicit MemoryLimiter(const LimiterRate &rate)
      : m_interval(60000 / rate.perMinute), m_tolerance(m_interval * (rate.burst - 1)) {}

  bool blocked(const std::string &address) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_full.find(address);
    return it != m_full.end() && it->second - nowMilliseconds() > m_tolerance;
  }

  void recordFailure(const std::string &address) override {
    std::lock_guard lock(m_mutex);
    const int64_t now = nowMilliseconds();
    if (m_full.size() > kPruneAbove) {
      std::erase_if(m_full, [now](const auto &entry) { return entry.second <= now; });
      if (m_full.size() >= kMaxAddresses) m_full.clear();  // memory stays bounded whatever comes
    }
    int64_t &full = m_full[address];
    full = std::max(full, now) + m_interval;
  }

 private:
  const int64_t m_interval;
  const int64_t m_tolerance;
  std::mutex m_mutex;
  std::unordered_map<std::string, int64_t> m_full;
};

}  // namespace

std::unique_ptr<FailureLimiter> makeMemoryLimiter(const LimiterRate &rate) {
  return std::make_unique<MemoryLimiter>(rate);
}

}  // namespace omk::relay
