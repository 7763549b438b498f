// Operating-system version of the emulated machine, from [windows] version.
#pragma once

#include <cstdint>

namespace platform {

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;  // always 2 (NT)
};

// GetVersionEx with the extended record.
bool versionEx(OsVersion &out);
// GetVersionEx with the basic record.
bool version(OsVersion &out);

}  // namespace platform
