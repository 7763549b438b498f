// Local time and process identity.
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "platform/process.h"

namespace platform {

LocalTime localTime() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm {};
  ::localtime_r(&now.tv_sec, &tm);
  // tm counts years from 1900 and months from 0, hence the two additions. Nanoseconds divide down
  // to whole milliseconds: 999999999 gives 999.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

// The kernel's id of the calling thread; in the main thread it equals processId().
uint32_t threadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace platform
