/*
 * Decides from the system version and, on request, this process's integrity level whether a save
 * has to go through an elevated control, and provides an elevator that never yields one.
 */
#include "OMKElevation.h"

#include "platform/security.h"
#include "platform/version.h"

namespace omk::script {

bool needsElevation(bool checkToken) {
  platform::OsVersion version;
  if (!platform::versionEx(version) && !platform::version(version)) return false;
  // Every NT release from 6 on has user account control, 10.0 included.
  constexpr uint32_t kPlatformNt = 2;
  if (version.platformId != kPlatformNt || version.major < 6) return false;
  if (!checkToken) return true;
  uint32_t level = 0;
  // An unreadable level counts as not elevated, so elevation is asked for.
  if (!platform::processIntegrityLevel(level)) return true;
  return level != platform::kIntegrityHigh;
}

Elevator noElevation() {
  return [] { return std::unique_ptr<ElevatedControl>(); };
}

}  // namespace omk::script
