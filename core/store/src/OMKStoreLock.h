// The store and its lists are shared by every service of the process; plug-in instances on
// different threads take turns under this one lock.
#pragma once

#include <mutex>

inline std::mutex &storeLock() {
  static std::mutex lock;
  return lock;
}
