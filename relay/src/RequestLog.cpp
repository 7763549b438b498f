#include "RequestLog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace omk::relay {

void logRequest(const std::string &address, const std::string &kind, int result, int64_t milliseconds) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char line[256];
  const size_t stamp = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const int length = std::snprintf(line + stamp, sizeof line - stamp, " %s %s %d %lldms\n", address.c_str(), kind.c_str(),
                                   result, static_cast<long long>(milliseconds));
  if (length <= 0) return;
  // One write per line, under the size the system writes at once: lines of parallel requests never
  // mix, and no stream lock or temporary buffer is set up per line as an unbuffered stderr would.
  const size_t total = std::min(stamp + static_cast<size_t>(length), sizeof line - 1);
  line[total - 1] = '\n';
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, total);
}

}  // namespace omk::relay
