// Version queries from [windows] version; the platform is always NT.
#include "machine.h"
#include "platform/version.h"

namespace platform {

bool versionEx(OsVersion &out) {
  auto p = detail::profile();
  out = OsVersion{p->major, p->minor, p->build, 2};
  return true;
}

bool version(OsVersion &out) { return versionEx(out); }

}  // namespace platform
