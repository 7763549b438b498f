// The process's security token, as far as user account control asks about it.
#pragma once

#include <cstdint>

namespace platform {

// The last sub-authority of a mandatory-label SID.
enum IntegrityLevel : uint32_t { kIntegrityMedium = 0x2000, kIntegrityHigh = 0x3000 };

// OpenProcessToken + GetTokenInformation(TokenIntegrityLevel): high when the effective user id is 0,
// medium otherwise, unless the profile's [windows] integrity says medium or high.
bool processIntegrityLevel(uint32_t &rid);

}  // namespace platform
