#include "RequestLog.h"

#include <cstdio>
#include <ctime>

namespace omk::relay {

void logRequest(const std::string &address, const std::string &kind, int result, int64_t milliseconds) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // One fprintf per line: stdio locks the stream, so lines of parallel requests never mix.
  std::fprintf(stderr, "%s %s %s %d %lldms\n", stamp, address.c_str(), kind.c_str(), result,
               static_cast<long long>(milliseconds));
}

}  // namespace omk::relay
