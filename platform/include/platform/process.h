// Local time and process identity.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// GetLocalTime.
LocalTime localTime();
// GetCurrentProcessId.
uint32_t processId();
// GetCurrentThreadId: the kernel's thread number.
uint32_t threadId();

}  // namespace platform
