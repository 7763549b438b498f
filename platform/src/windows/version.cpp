// The Windows version as GetVersionEx reports it (a program without a compatibility manifest is
// told 6.2 on later versions, as the Parts expect).
#include "platform/version.h"

#include <windows.h>

namespace platform {

bool versionEx(OsVersion &out) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&info))) return false;
  out = OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
  return true;
}

bool version(OsVersion &out) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!::GetVersionExW(&info)) return false;
  out = OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
  return true;
}

}  // namespace platform
