// CPU time of the calling thread, for measures that set one thread's work beside another's.
#pragma once

#include <time.h>

namespace omk::bench {

inline double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace omk::bench
