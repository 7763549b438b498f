// On Windows a path is already the host's: it is only made full.
#include "platform/paths.h"

#include <cctype>

#include "platform/drives.h"
#include "wide.h"

namespace platform {

bool hostPath(std::string_view windowsPath, std::string &out) {
  std::wstring w;
  if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos || !detail::toWide(windowsPath, w)) {
    return false;
  }
  // Bit 0 of the drive mask is A, so "c:" tests bit 2. A path on a drive that does not exist is
  // refused here, since GetFullPathNameW does not check that.
  if (windowsPath.size() >= 2 && windowsPath[1] == ':') {
    const int c = std::toupper(static_cast<unsigned char>(windowsPath[0]));
    if (c < 'A' || c > 'Z' || (logicalDrives() & (1u << (c - 'A'))) == 0) return false;
  }
  std::wstring full(MAX_PATH + 1, L'\0');
  DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A short buffer makes the call return the size needed, terminator included; success returns the
  // length without it. The retry can still fall short if the current directory changes between the
  // calls.
  if (n >= full.size()) {
    full.assign(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  return detail::fromWide(full, out);
}

}  // namespace platform
