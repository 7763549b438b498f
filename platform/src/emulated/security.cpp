// The integrity level from [windows] integrity, else from the effective user id.
#include "platform/security.h"

#include <unistd.h>

#include "machine.h"

namespace platform {

bool processIntegrityLevel(uint32_t &rid) {
  const uint32_t configured = detail::profile()->integrity;
  rid = configured != 0 ? configured : (::geteuid() == 0 ? kIntegrityHigh : kIntegrityMedium);
  return true;
}

}  // namespace platform
