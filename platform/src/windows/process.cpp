// Local time and process identity.
#include "platform/process.h"

#include <windows.h>

namespace platform {

LocalTime localTime() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  // SYSTEMTIME counts months from 1 and holds the full year, so the fields pass unadjusted; the
  // day of the week is dropped.
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

uint32_t processId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

uint32_t threadId() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

}  // namespace platform
