/*
 * Chooses the store by the URL's prefix and fills the set: SQLite is paired with two limiters in
 * process memory, while Redis URLs go whole to openRedisStore.
 */
#include "RelayStore.h"

namespace omk::relay {

bool openStore(const std::string &url, const StoreLimits &limits, StoreSet &set, std::string &error) {
  constexpr std::string_view kSqlite = "sqlite:";
  // A bare "sqlite:" without a path falls through to the error.
  if (url.rfind(kSqlite, 0) == 0 && url.size() > kSqlite.size()) {
    set.store = openSqliteStore(url.substr(kSqlite.size()), limits, error);
    set.limiter = makeMemoryLimiter(limits.failures);
    set.uploads = makeMemoryLimiter(limits.uploads);
    return set.store != nullptr;
  }
  if (url.rfind("redis://", 0) == 0 || url.rfind("redis+unix:", 0) == 0) return openRedisStore(url, limits, set, error);
  error = "unknown store \"" + url + "\" (expected sqlite:PATH, redis://HOST:PORT or redis+unix:PATH)";
  return false;
}

}  // namespace omk::relay
